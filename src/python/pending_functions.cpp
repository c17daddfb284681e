// Functions whose behaviour lands with later work.
#include "python/functions.h"

namespace tessel::py {

namespace {
PyObject* not_yet(const char* name) {
    PyErr_Format(PyExc_NotImplementedError, "%s() is not available yet", name);
    return nullptr;
}
}  // namespace

TESSEL_FN(fn_parse_stream) { return not_yet("parse_stream"); }
TESSEL_FN(fn_safe_dump) { return not_yet("safe_dump"); }
TESSEL_FN(fn_from_dict) { return not_yet("from_dict"); }
TESSEL_FN(fn_from_json) { return not_yet("from_json"); }
TESSEL_FN(fn_dump_file) { return not_yet("dump_file"); }

}  // namespace tessel::py
