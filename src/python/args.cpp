/*
 * Converts the arguments of vectorcall-style entry points: parse_args puts each positional or
 * keyword argument in its parameter's slot, and the arg_* converters then check one slot's type
 * and range. Every failure sets a Python exception and returns false, with messages naming the
 * function and the parameter.
 */
#include "python/args.h"

#include <cstring>

#include "core/messages/messages.h"
#include "python/errors.h"

namespace tessel::py {

namespace {
// The type name is cut to 200 characters in the message.
void type_error(const Signature& sig, int index, const char* expected, PyObject* got) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %.200s", sig.function,
                 sig.names[index], expected, Py_TYPE(got)->tp_name);
}
}  // namespace

bool parse_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** out) {
    // Clearing first makes nullptr mean "not given", which the duplicate and required checks below
    // depend on.
    for (int i = 0; i < sig.count; ++i) out[i] = nullptr;
    if (nargs > sig.count) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %d positional argument%s (%zd given)",
                     sig.function, sig.count, sig.count == 1 ? "" : "s", nargs);
        return false;
    }
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
    // Keyword values follow the positional ones in args, in the order of their names in kwnames.
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* name = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t len = 0;
        const char* s = PyUnicode_AsUTF8AndSize(name, &len);
        if (!s) return false;
        int found = -1;
        for (int i = 0; i < sig.count; ++i) {
            // Length is compared before the bytes, so a name must match exactly, and a prefix of a
            // parameter name is rejected.
            if (std::strlen(sig.names[i]) == static_cast<size_t>(len) && std::memcmp(sig.names[i], s, len) == 0) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.function, name);
            return false;
        }
        // Catches a keyword naming a parameter already filled by position or by an earlier
        // keyword.
        if (out[found]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", sig.function,
                         sig.names[found]);
            return false;
        }
        out[found] = args[nargs + k];
    }
    // Only the first `required` slots are checked; the reported position is 1-based.
    for (int i = 0; i < sig.required; ++i) {
        if (!out[i]) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %d)", sig.function,
                         sig.names[i], i + 1);
            return false;
        }
    }
    return true;
}

const char* str_utf8(PyObject* str, Py_ssize_t* len) { return PyUnicode_AsUTF8AndSize(str, len); }

bool arg_str(const Signature& sig, int index, PyObject* obj, std::string_view& out) {
    if (!PyUnicode_Check(obj)) {
        type_error(sig, index, "str", obj);
        return false;
    }
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!s) {
        // A str holding lone surrogates has no UTF-8 form: no YAML can carry it.
        if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
            PyErr_Clear();
            raise_message(ExcClass::YamlType, messages::format("unsupported-type"));
        }
        return false;
    }
    // The view points into the str's own UTF-8 buffer and is valid only while obj is alive.
    out = std::string_view(s, static_cast<size_t>(len));
    return true;
}

bool arg_bool(const Signature& sig, int index, PyObject* obj, bool& out) {
    if (!PyBool_Check(obj)) {
        type_error(sig, index, "bool", obj);
        return false;
    }
    out = obj == Py_True;
    return true;
}

bool arg_unsigned(const Signature& sig, int index, PyObject* obj, uint64_t& out) {
    // bool is rejected because it is a subclass of int, so True would otherwise pass as 1.
    if (!PyLong_Check(obj) || PyBool_Check(obj)) {
        type_error(sig, index, "int", obj);
        return false;
    }
    unsigned long long v = PyLong_AsUnsignedLongLong(obj);
    // All ones is also a valid value, so only PyErr_Occurred marks failure; an OverflowError for a
    // negative value or one above 2^64 - 1 is replaced by one naming the parameter, and other
    // errors pass through.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_OverflowError, "%s() argument '%s': can't convert negative or too large int",
                         sig.function, sig.names[index]);
        }
        return false;
    }
    out = v;
    return true;
}

bool arg_u32(const Signature& sig, int index, PyObject* obj, uint32_t& out) {
    uint64_t v = 0;
    if (!arg_unsigned(sig, index, obj, v)) return false;
    // Accepts 0 through 4294967295.
    if (v > 0xffffffffULL) {
        PyErr_Format(PyExc_OverflowError, "%s() argument '%s': value too large", sig.function, sig.names[index]);
        return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace tessel::py
