/*
 * Converts Python values into node trees allocated in an arena. `python_to_node` is the entry
 * point: it wraps the recursive `convert`, which tests the type in a fixed order. That order is
 * None, exact str, dict, list, bool, anything integer-like, anything float-like, and finally str
 * subclasses; any other type raises YamlTypeError. The dict and list readers take one element at a
 * time with a new reference, inside a critical section on free-threaded builds, and convert it
 * after the section closes. Depth rises by one per container level and is checked before any other
 * work.
 */
#include "python/from_python.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/messages/messages.h"
#include "core/emit/emitter.h"
#include "core/text/number_text.h"
#include "python/errors.h"
#include "python/ref.h"

namespace tessel::py {

namespace {

#if defined(Py_GIL_DISABLED) && PY_VERSION_HEX >= 0x030D0000
// On free-threaded builds each element read locks the container; elsewhere the macros become plain
// braces, so the code between them is still one scope.
#define TESSEL_CRITICAL_BEGIN(obj) Py_BEGIN_CRITICAL_SECTION(obj);
#define TESSEL_CRITICAL_END() Py_END_CRITICAL_SECTION();
#else
#define TESSEL_CRITICAL_BEGIN(obj) {
#define TESSEL_CRITICAL_END() }
#endif

// Both helpers set the exception and return false, so a caller can simply write `return
// unsupported();`.
bool unsupported() {
    raise_message(ExcClass::YamlType, messages::format("unsupported-type"));
    return false;
}

bool too_deep() {
    std::string depth = std::to_string(kMaxConversionDepth);
    raise_message(ExcClass::MaxDepth, messages::format("max-depth-exceeded", {{"max_depth", depth}}));
    return false;
}

// The UTF-8 text is copied into the arena because the buffer belongs to the str. Keys are always
// Plain; values get whatever style string_scalar_style picks for their text.
bool string_node(PyObject* obj, Arena& arena, Node& out, bool key) {
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!s) {
        PyErr_Clear();  // lone surrogates have no UTF-8 form
        return unsupported();
    }
    std::string_view text(s, static_cast<size_t>(len));
    out = make_scalar(arena.copy(text), key ? ScalarStyle::Plain : string_scalar_style(text));
    return true;
}

bool convert(PyObject* obj, Arena& arena, Node& out, int depth);

// A str key, subclass or not, goes straight to string_node with Plain style. Any other key (int,
// None, bool) goes through the full convert.
bool convert_key(PyObject* key, Arena& arena, Node& out, int depth) {
    if (PyUnicode_Check(key)) return string_node(key, arena, out, true);
    return convert(key, arena, out, depth);
}

bool convert_dict(PyObject* dict, Arena& arena, Node& out, int depth) {
    out = make_mapping(false);
    // If the dict is resized in another thread, the size snapshot catches it. `remaining` catches
    // keys that are swapped without a size change: with start_size 2, a third entry from
    // PyDict_Next raises RuntimeError.
    Py_ssize_t start_size = PyDict_Size(dict);
    Py_ssize_t remaining = start_size;
    Py_ssize_t pos = 0;
    // Maps a key node's hash to its pair index. It is a multimap because unequal keys can share a
    // hash.
    std::unordered_multimap<uint64_t, uint32_t> index;
    for (;;) {
        PyObject* k = nullptr;
        PyObject* v = nullptr;
        bool changed = false, more = false;
        TESSEL_CRITICAL_BEGIN(dict)
        if (PyDict_GET_SIZE(dict) != start_size) {
            changed = true;
        } else {
            PyObject *kb, *vb;
            more = PyDict_Next(dict, &pos, &kb, &vb) != 0;
            if (more) {
                // Strong references keep the key and value alive after the section ends, since
                // converting them can run Python code (for example `__index__`).
                k = Py_NewRef(kb);
                v = Py_NewRef(vb);
            }
        }
        TESSEL_CRITICAL_END()
        if (changed) {
            PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
            return false;
        }
        if (!more) break;
        Ref key(k), value(v);
        if (remaining-- <= 0) {
            PyErr_SetString(PyExc_RuntimeError, "dictionary keys changed during iteration");
            return false;
        }
        Node kn, vn;
        if (!convert_key(key.get(), arena, kn, depth + 1)) return false;
        if (!convert(value.get(), arena, vn, depth + 1)) return false;
        // Distinct Python keys can still give equal nodes (1 and "1"): the later value wins in place.
        uint64_t h = node_hash(kn);
        bool replaced = false;
        auto range = index.equal_range(h);
        for (auto it = range.first; it != range.second; ++it) {
            // A replacement keeps the first key and its position, and only the value changes.
            if (nodes_equal(out.key(it->second), kn)) {
                out.value(it->second) = vn;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // The pair index is recorded before the append, so it equals the position of the pair
            // being added.
            index.emplace(h, static_cast<uint32_t>(out.pair_count()));
            append_child(out, kn, arena);
            append_child(out, vn, arena);
        }
    }
    return true;
}

bool convert_list(PyObject* list, Arena& arena, Node& out, int depth) {
    out = make_sequence(false);
    // Reads stop at the shorter of the starting and current length. Items appended during
    // conversion are ignored, and a list that shrinks just ends early; lists never raise for
    // mutation.
    Py_ssize_t start_len = PyList_GET_SIZE(list);
    for (Py_ssize_t i = 0;; ++i) {
        PyObject* item = nullptr;
        TESSEL_CRITICAL_BEGIN(list)
        if (i < start_len && i < PyList_GET_SIZE(list)) item = Py_NewRef(PyList_GET_ITEM(list, i));
        TESSEL_CRITICAL_END()
        if (!item) break;
        Ref held(item);
        Node child;
        if (!convert(item, arena, child, depth + 1)) return false;
        append_child(out, child, arena);
    }
    return true;
}

bool convert(PyObject* obj, Arena& arena, Node& out, int depth) {
    // A list holding itself recurses until depth reaches 1000 and fails here rather than
    // overflowing the stack.
    if (depth >= kMaxConversionDepth) return too_deep();
    if (obj == Py_None) {
        out = make_null();
        return true;
    }
    if (PyUnicode_CheckExact(obj)) return string_node(obj, arena, out, false);
    if (PyDict_Check(obj)) return convert_dict(obj, arena, out, depth);
    if (PyList_Check(obj)) return convert_list(obj, arena, out, depth);
    // bool is tested before the integer path because bool is an int subclass and would otherwise
    // become "1" or "0".
    if (PyBool_Check(obj)) {
        out = make_scalar(obj == Py_True ? "true" : "false");
        return true;
    }
    if (!PyFloat_CheckExact(obj)) {
        // This accepts int, int subclasses and objects with `__index__`. An int beyond long long
        // raises OverflowError, which is cleared; the float path then turns 2**70 into a float
        // text, while 10**400 overflows there too and ends as unsupported.
        long long v = PyLong_AsLongLong(obj);
        // -1 is also a valid value, so failure is only -1 together with a pending exception.
        if (!(v == -1 && PyErr_Occurred())) {
            out = make_scalar(arena.copy(format_int(v)));
            return true;
        }
        PyErr_Clear();
    }
    double d = PyFloat_AsDouble(obj);
    if (!(d == -1.0 && PyErr_Occurred())) {
        out = make_scalar(arena.copy(format_float(d)));
        return true;
    }
    PyErr_Clear();
    // A str subclass is reached only after both numeric attempts fail.
    if (PyUnicode_Check(obj)) return string_node(obj, arena, out, false);
    return unsupported();
}

}  // namespace

// Any C++ exception, such as an allocation failure in the arena, is turned into a Python exception
// here instead of crossing into the interpreter.
bool python_to_node(PyObject* obj, Arena& arena, Node& out) {
    try {
        return convert(obj, arena, out, 0);
    } catch (...) {
        raise_current_exception();
        return false;
    }
}

}  // namespace tessel::py
