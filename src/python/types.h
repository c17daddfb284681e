// The module's classes. Types are created once per process.
#pragma once

#include "python/py.h"

namespace tessel::py {

bool init_types();
PyTypeObject* yaml_type();
PyTypeObject* document_type();
PyTypeObject* stream_iterator_type();

}  // namespace tessel::py
