// YamlStream: events read lazily from a file object or a file path, one
// event per __next__ (created by YAML.load_stream and YAML.load_stream_file).
#pragma once

#include "python/py.h"

namespace tessel::py {

// YAML.load_stream(file_obj) and YAML.load_stream_file(path).
PyObject* yaml_load_stream(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* yaml_load_stream_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace tessel::py
