// set_language, get_language, list_languages, detect_language, negotiate_language.
#include <string>
#include <string_view>
#include <vector>

#include "core/messages/messages.h"
#include "python/args.h"
#include "python/errors.h"
#include "python/functions.h"
#include "python/ref.h"

namespace tessel::py {

namespace {

// Decodes strictly as UTF-8 and returns nullptr with an exception set on failure.
PyObject* new_str(std::string_view text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// The UTF-8 bytes of a str. Lone surrogates cannot be UTF-8; they are kept
// with "surrogatepass" so that such a text still compares (and unequal to
// every language code) instead of failing to encode.
bool str_bytes(PyObject* str, std::string& out) {
    Py_ssize_t len = 0;
    const char* s = str_utf8(str, &len);
    if (s) {
        out.assign(s, static_cast<size_t>(len));
        return true;
    }
    // Only encode errors get the fallback; any other error, such as MemoryError, is passed up.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
    PyErr_Clear();
    Ref bytes(PyUnicode_AsEncodedString(str, "utf-8", "surrogatepass"));
    if (!bytes) return false;
    out.assign(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
    return true;
}

// str subclasses are accepted. The type name is capped at 200 characters in the message, as in
// CPython's own argument errors.
bool str_arg(const Signature& sig, int index, PyObject* obj, std::string& out) {
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str, not %.200s", sig.function, sig.names[index],
                     Py_TYPE(obj)->tp_name);
        return false;
    }
    return str_bytes(obj, out);
}

// A signature with zero parameters makes parse_args reject any positional or keyword argument. The
// array has one slot because C++ arrays cannot have size zero.
bool no_args(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const kNone[] = {nullptr};
    const Signature sig{function, kNone, 0, 0};
    PyObject* unused[1];
    return parse_args(sig, args, nargs, kwnames, unused);
}

}  // namespace

TESSEL_FN(fn_set_language) {
    (void)module;
    static const char* const kNames[] = {"lang"};
    static const Signature kSig{"set_language", kNames, 1, 1};
    PyObject* values[1];
    if (!parse_args(kSig, args, nargs, kwnames, values)) return nullptr;
    // The try block turns C++ exceptions from string allocation or the message tables into Python
    // exceptions.
    try {
        std::string lang;
        if (!str_arg(kSig, 0, values[0], lang)) return nullptr;
        // An unknown code is reported as ValueError with the localized message; the current
        // language is left to messages::set_language.
        if (messages::set_language(lang)) Py_RETURN_NONE;
        std::string message = messages::unsupported_language_message(lang);
        Ref text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "surrogatepass"));
        if (!text) return nullptr;
        PyErr_SetObject(PyExc_ValueError, text.get());
        return nullptr;
    } catch (...) {
        return raise_current_exception();
    }
}

TESSEL_FN(fn_get_language) {
    (void)module;
    if (!no_args("get_language", args, nargs, kwnames)) return nullptr;
    return new_str(messages::thread_language());
}

TESSEL_FN(fn_list_languages) {
    (void)module;
    if (!no_args("list_languages", args, nargs, kwnames)) return nullptr;
    const auto& codes = messages::language_codes();
    // The list starts with empty slots. If a str fails, the Ref frees the partly filled list.
    // PyList_SET_ITEM takes over the reference to each code.
    Ref list(PyList_New(static_cast<Py_ssize_t>(codes.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < codes.size(); ++i) {
        PyObject* code = new_str(codes[i]);
        if (!code) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), code);
    }
    return list.release();
}

TESSEL_FN(fn_detect_language) {
    (void)module;
    if (!no_args("detect_language", args, nargs, kwnames)) return nullptr;
    try {
        return new_str(messages::detect_language());
    } catch (...) {
        return raise_current_exception();
    }
}

TESSEL_FN(fn_negotiate_language) {
    (void)module;
    static const char* const kNames[] = {"user_locales", "default"};
    static const Signature kSig{"negotiate_language", kNames, 2, 1};
    PyObject* values[2];
    if (!parse_args(kSig, args, nargs, kwnames, values)) return nullptr;
    PyObject* locales = values[0];
    // str is rejected by name because it is itself a sequence; without this, "en-US" would be read
    // as single characters.
    if (PyUnicode_Check(locales) || !PySequence_Check(locales)) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a sequence of str, not %.200s", kSig.function,
                     kSig.names[0], Py_TYPE(locales)->tp_name);
        return nullptr;
    }
    try {
        // Used when `default` is omitted.
        std::string fallback = "en";
        if (values[1] && !str_arg(kSig, 1, values[1], fallback)) return nullptr;
        // A private copy: another thread may change the caller's sequence meanwhile.
        Ref copy(PySequence_List(locales));
        if (!copy) return nullptr;
        Py_ssize_t n = PyList_GET_SIZE(copy.get());
        std::vector<std::string> candidates;
        candidates.reserve(static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            // Items are borrowed from the private copy, which keeps them alive for the whole loop.
            PyObject* item = PyList_GET_ITEM(copy.get(), i);
            if (!PyUnicode_Check(item)) {
                // The index pins down the bad element: ["en", 3] reports item 1.
                PyErr_Format(PyExc_TypeError, "%s() argument '%s' must contain only str, not %.200s (item %zd)",
                             kSig.function, kSig.names[0], Py_TYPE(item)->tp_name, i);
                return nullptr;
            }
            std::string text;
            if (!str_bytes(item, text)) return nullptr;
            candidates.push_back(std::move(text));
        }
        return new_str(messages::negotiate(candidates, fallback));
    } catch (...) {
        return raise_current_exception();
    }
}

}  // namespace tessel::py
