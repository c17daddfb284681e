// YAML.dump_stream and YAML.dump_file: one document per item, written in chunks.
#pragma once

#include "python/py.h"

namespace tessel::py {

PyObject* yaml_dump_stream(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* yaml_dump_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace tessel::py
