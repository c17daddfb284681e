// The loading paths shared by the module functions and the YAML class.
#pragma once

#include <string_view>

#include "core/load/loader.h"
#include "core/schema/schema.h"
#include "python/py.h"

namespace tessel::py {

struct LoadArgs {
    LoadOptions options;
    Schema schema = Schema::Core;
    bool run_tag_handlers = false;
};

enum class LoadMode {
    Document,   // one YamlDocument (the last of the stream)
    Documents,  // a list of YamlDocument
    Value,      // plain values of the last document
    AllValues,  // a list of plain values, one per document
};

// Loads a str or bytes argument (str only is checked by the caller).
PyObject* load_entry(PyObject* input, const LoadArgs& args, LoadMode mode);
// Loads one document from a file.
PyObject* load_file_entry(std::string_view path, const LoadArgs& args);

}  // namespace tessel::py
