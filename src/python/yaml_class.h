// The YAML class: a loader configured once.
#pragma once

#include <cstdint>
#include <string>

#include "python/py.h"

namespace tessel::py {

struct YamlObject {
    PyObject_HEAD
    std::string* typ;
    std::string* schema;
    uint64_t max_depth;
    bool allow_duplicate_keys;
};

PyType_Spec* yaml_type_spec();

}  // namespace tessel::py
