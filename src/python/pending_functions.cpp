// Functions whose behaviour lands with later work.
#include "python/functions.h"

namespace tessel::py {

namespace {
PyObject* not_yet(const char* name) {
    PyErr_Format(PyExc_NotImplementedError, "%s() is not available yet", name);
    return nullptr;
}
}  // namespace

}  // namespace tessel::py
