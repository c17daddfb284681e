// Argument extraction for METH_FASTCALL | METH_KEYWORDS entry points.
//
// `parse_args` matches positional and keyword arguments against the parameter
// names and fills `out` with borrowed references (nullptr for an omitted
// optional parameter). The converters raise the interpreter's TypeError or
// OverflowError naming the function and the parameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "python/py.h"

namespace tessel::py {

struct Signature {
    const char* function;
    const char* const* names;  // parameter names
    int count;                 // number of parameters
    int required;              // leading parameters that must be given
};

bool parse_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** out);

// Each returns false with an exception set when the argument has the wrong type.
bool arg_str(const Signature& sig, int index, PyObject* obj, std::string_view& out);
bool arg_bool(const Signature& sig, int index, PyObject* obj, bool& out);
bool arg_unsigned(const Signature& sig, int index, PyObject* obj, uint64_t& out);
bool arg_u32(const Signature& sig, int index, PyObject* obj, uint32_t& out);

// UTF-8 view of a str (the str owns it); nullptr with an exception on failure.
const char* str_utf8(PyObject* str, Py_ssize_t* len);

}  // namespace tessel::py
