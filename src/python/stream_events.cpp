// parse_stream and the event dict.
#include "python/stream_events.h"

#include <array>
#include <new>

#include "core/messages/messages.h"
#include "core/stream/collect_events.h"
#include "python/args.h"
#include "python/errors.h"
#include "python/functions.h"
#include "python/input_text.h"
#include "python/ref.h"
#include "python/stream_iterator.h"
#include "python/to_python.h"

namespace tessel::py {

namespace {

// Interned strings for the keys, kind names and style names, made once.
struct EventNames {
    // The position of each key here fixes the key order of every event dict and the indices
    // event_dict uses: 0 line, 1 column, 2 type, 3 value, 4 style, 5 anchor, 6 tag. kinds is
    // indexed by StreamEventKind value, styles by StreamEventStyle value.
    PyObject* keys[7];
    PyObject* blank;  // the seven keys, all None: copied for every event
    std::array<PyObject*, kStreamEventKindCount> kinds;
    std::array<PyObject*, kStreamEventStyleCount> styles;  // [0] unused
};

// Set once by event_names and never freed; acquire loads make the fully built set visible to other
// threads.
std::atomic<EventNames*> g_names{nullptr};

// Returns a new reference, or null with the exception set.
PyObject* intern(std::string_view s) {
    PyObject* o = PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
    if (o) PyUnicode_InternInPlace(&o);
    return o;
}

// Accepts a partly filled set, because unfilled entries are null and Py_XDECREF skips null.
void free_names(EventNames* n) {
    for (PyObject* o : n->keys) Py_XDECREF(o);
    Py_XDECREF(n->blank);
    for (PyObject* o : n->kinds) Py_XDECREF(o);
    for (PyObject* o : n->styles) Py_XDECREF(o);
    delete n;
}

// Built on first use: keys, then kinds, then styles from 1 (style 0 has no name), then the blank
// dict. Any failure frees the partial set and returns null with the exception set.
const EventNames* event_names() {
    if (EventNames* n = g_names.load(std::memory_order_acquire)) return n;
    // The empty braces zero every pointer, which free_names relies on after a partial build.
    auto* made = new (std::nothrow) EventNames{};
    if (!made) {
        PyErr_NoMemory();
        return nullptr;
    }
    static constexpr std::string_view kKeys[7] = {"line", "column", "type", "value", "style", "anchor", "tag"};
    bool ok = true;
    for (int i = 0; i < 7 && ok; ++i) ok = (made->keys[i] = intern(kKeys[i])) != nullptr;
    for (int i = 0; i < kStreamEventKindCount && ok; ++i)
        ok = (made->kinds[i] = intern(event_kind_name(static_cast<StreamEventKind>(i)))) != nullptr;
    for (int i = 1; i < kStreamEventStyleCount && ok; ++i)
        ok = (made->styles[i] = intern(event_style_name(static_cast<StreamEventStyle>(i)))) != nullptr;
    if (ok) ok = (made->blank = PyDict_New()) != nullptr;
    for (int i = 0; i < 7 && ok; ++i) ok = PyDict_SetItem(made->blank, made->keys[i], Py_None) == 0;
    if (!ok) {
        free_names(made);
        return nullptr;
    }
    // Two threads may race here; one set wins and stays for the life of the process.
    EventNames* expected = nullptr;
    // On a lost race, `expected` receives the winner's set, which is returned after this thread's
    // copy is freed.
    if (!g_names.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        free_names(made);
        return expected;
    }
    return made;
}

// Consumes `value`: it is released whether or not insertion succeeds, so callers can pass freshly
// made objects inline. A null value, meaning its creation failed, reports false.
bool set_item(PyObject* dict, PyObject* key, PyObject* value) {
    if (!value) return false;
    int rc = PyDict_SetItem(dict, key, value);
    Py_DECREF(value);
    return rc == 0;
}


// A missing attribute or a non-str value counts as no match, and the error is cleared so the
// caller sees none.
bool type_attr_is(PyTypeObject* type, const char* attr, std::initializer_list<const char*> accepted) {
    Ref value(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), attr));
    if (!value || !PyUnicode_Check(value.get())) {
        PyErr_Clear();
        return false;
    }
    for (const char* a : accepted)
        if (PyUnicode_CompareWithASCIIString(value.get(), a) == 0) return true;
    return false;
}

// Recognises numpy's boolean type by its module and name alone, so numpy never has to be imported;
// both "bool_" and "bool" are accepted.
bool is_numpy_bool(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    return type_attr_is(type, "__module__", {"numpy"}) && type_attr_is(type, "__name__", {"bool_", "bool"});
}

}  // namespace

// On failure compare_exchange_weak reloads cur, so every retry checks the latest state; a -1 seen
// on any pass fails at once.
bool BorrowFlag::acquire_shared() {
    int64_t cur = state_.load(std::memory_order_relaxed);
    do {
        if (cur < 0) {
            PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
            return false;
        }
    } while (!state_.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire, std::memory_order_relaxed));
    return true;
}

// Only an unused flag (exactly 0) can become -1; shared users or another exclusive holder make
// this fail.
bool BorrowFlag::acquire_exclusive() {
    int64_t expected = 0;
    if (!state_.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed)) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return false;
    }
    return true;
}

PyObject* event_dict(const StreamEventView& ev) {
    const EventNames* names = event_names();
    if (!names) return nullptr;
    // A copy of the blank dict keeps the key order and skips inserting keys.
    Ref dict(PyDict_Copy(names->blank));
    if (!dict) return nullptr;
    PyObject* d = dict.get();
    PyObject* const* k = names->keys;
    // Line, column and type are set for every event. Value, style, anchor and tag are set only
    // when present and otherwise keep None from the blank copy.
    if (!set_item(d, k[0], PyLong_FromUnsignedLongLong(ev.line)) ||
        !set_item(d, k[1], PyLong_FromUnsignedLongLong(ev.column)) ||
        !set_item(d, k[2], Py_NewRef(names->kinds[static_cast<size_t>(ev.kind)])))
        return nullptr;
    if (ev.has_value && !set_item(d, k[3], text_to_str(ev.value))) return nullptr;
    if (ev.style != StreamEventStyle::None &&
        !set_item(d, k[4], Py_NewRef(names->styles[static_cast<size_t>(ev.style)])))
        return nullptr;
    if (ev.has_anchor && !set_item(d, k[5], text_to_str(ev.anchor))) return nullptr;
    if (ev.has_tag && !set_item(d, k[6], text_to_str(ev.tag))) return nullptr;
    return dict.release();
}

// These are identity checks against the two singletons, so the int 1 or any other truthy object
// still raises TypeError. numpy booleans go through PyObject_IsTrue, which may itself return -1.
int event_callback_truth(PyObject* result) {
    if (result == Py_True) return 1;
    if (result == Py_False) return 0;
    if (is_numpy_bool(result)) return PyObject_IsTrue(result);
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'bool'", Py_TYPE(result)->tp_name);
    return -1;
}

// All events are collected from the whole text with the interpreter released before any Python
// callback runs. A parse error therefore raises before on_event sees a single event.
TESSEL_FN(fn_parse_stream) {
    static const char* const kNames[] = {"yaml", "on_event"};
    static const Signature sig{"parse_stream", kNames, 2, 1};
    PyObject* a[2];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    SharedText text = input_text(a[0]);
    if (!text) return nullptr;
    PyObject* on_event = a[1] && a[1] != Py_None ? a[1] : nullptr;

    CollectedEvents collected;
    bool no_memory = false;
    {
        // Only bad_alloc is caught, and it becomes MemoryError after the interpreter is taken
        // back, since no Python error may be set while detached.
        Detach detach;
        try {
            collected = collect_events(text->view());
        } catch (const std::bad_alloc&) {
            collected = CollectedEvents{};
            no_memory = true;
        }
    }
    text.reset();
    if (no_memory) return PyErr_NoMemory();
    if (!collected.ok)
        return raise_message(ExcClass::Parse, messages::format("yaml-parse-error", {{"detail", collected.failure}}));
    // Without a callback, the collected events move into a new StreamIterator.
    if (!on_event) return new_stream_iterator(std::move(collected.events));

    // With a callback, events are passed in order. A False result stops early; an exception from
    // building the dict or from the callback propagates; reaching the end returns None.
    for (size_t i = 0; i < collected.events.size(); ++i) {
        Ref dict(event_dict(collected.events[i]));
        if (!dict) return nullptr;
        Ref result(PyObject_CallOneArg(on_event, dict.get()));
        if (!result) return nullptr;
        int go_on = event_callback_truth(result.get());
        if (go_on < 0) return nullptr;
        if (!go_on) break;
    }
    Py_RETURN_NONE;
}

}  // namespace tessel::py
