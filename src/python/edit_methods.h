// The editing methods of YamlDocument.
#pragma once

#include "python/py.h"

namespace tessel::py {

extern PyMethodDef kEditMethods[];  // terminated by a null entry
int doc_ass_subscript(PyObject* self, PyObject* key, PyObject* value);

}  // namespace tessel::py
