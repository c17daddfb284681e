/*
 * Keeps a process-wide table of Python handlers per tag name and applies them to the tagged
 * scalars of a node tree. register_tag adds a handler with a priority, remove_tag drops every
 * handler of one name, and clear_tag_handlers drops them all. apply_tag_handlers calls the
 * handlers of each tagged scalar in ascending priority until one returns a str, which becomes the
 * scalar's text; a TagSkip exception passes on to the next handler. One mutex guards the table,
 * and handlers are called and released only outside it.
 */
#include "python/tag_registry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "python/args.h"
#include "python/errors.h"
#include "python/functions.h"
#include "python/ref.h"

namespace tessel::py {

namespace {

// Handlers with equal priority keep the order in which they were registered.
struct Entry {
    uint32_t priority;
    PyObject* handler;  // strong reference
};

std::mutex g_lock;
// Allocated by the first registration and deleted again by clear_tag_handlers.
std::map<std::string, std::vector<Entry>, std::less<>>* g_registry = nullptr;  // absent until first registration

// Releases handler references after the lock is dropped: a finalizer may call back into the registry.
void release_entries(std::vector<Entry>& entries) {
    for (Entry& e : entries) Py_DECREF(e.handler);
    entries.clear();
}

// Copies the entries for `name`, sorted by priority (stable), with new references.
std::vector<Entry> snapshot(std::string_view name) {
    std::vector<Entry> copy;
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_registry) return copy;
    auto it = g_registry->find(name);
    if (it == g_registry->end()) return copy;
    copy = it->second;
    for (Entry& e : copy) Py_INCREF(e.handler);
    std::stable_sort(copy.begin(), copy.end(), [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
    return copy;
}

bool registry_empty() {
    std::lock_guard<std::mutex> guard(g_lock);
    return !g_registry || g_registry->empty();
}

// The lookup name is the handle followed by the suffix, so handle "!" and suffix "upper" give
// "!upper". Every handler receives the scalar's text; the first one returning a str sets the text
// and ends the loop.
bool run_scalar(Node& scalar, Arena& arena) {
    std::string name = std::string(scalar.decor->tag_handle) + std::string(scalar.decor->tag_suffix);
    std::vector<Entry> entries = snapshot(name);
    if (entries.empty()) return true;
    bool ok = true;
    for (Entry& e : entries) {
        Ref arg(PyUnicode_DecodeUTF8(scalar.text().data(), static_cast<Py_ssize_t>(scalar.text().size()), "surrogatepass"));
        if (!arg) {
            ok = false;
            break;
        }
        Ref result(PyObject_CallOneArg(e.handler, arg.get()));
        if (!result) {
            PyObject *type, *value, *tb;
            PyErr_Fetch(&type, &value, &tb);
            PyErr_NormalizeException(&type, &value, &tb);
            Ref t(type), v(value), b(tb);
            // TagSkip moves on to the next handler; if every handler skips, the scalar is left
            // unchanged and the result is still true.
            if (v && PyObject_IsInstance(v.get(), exception_class(ExcClass::TagSkip)) == 1) continue;
            PyErr_Clear();
            // Any other exception is replaced by a Tag error naming the tag and describing the
            // original exception.
            std::string desc = v ? describe_exception(v.get()) : std::string("unknown error");
            raise_message(ExcClass::Tag, "Tag handler '" + name + "' failed: " + desc);
            ok = false;
            break;
        }
        if (!PyUnicode_Check(result.get())) {
            raise_message(ExcClass::Tag, "Tag handler '" + name + "' must return a string");
            ok = false;
            break;
        }
        Py_ssize_t len = 0;
        const char* s = PyUnicode_AsUTF8AndSize(result.get(), &len);
        if (!s) {
            ok = false;
            break;
        }
        // The text is copied into the arena because the UTF-8 buffer belongs to `result`, which is
        // released at the end of this pass.
        scalar.set_text(arena.copy(std::string_view(s, static_cast<size_t>(len))));
        break;
    }
    // The snapshot's references are released on every path, errors included.
    release_entries(entries);
    return ok;
}

}  // namespace

// Depth-first walk with an explicit stack, so deep trees use heap rather than native stack.
// Children are pushed in reverse to be visited in document order. Only mapping values are pushed,
// never keys, and the walk stops at the first handler failure.
bool apply_tag_handlers(Node& root, Arena& arena) {
    if (registry_empty()) return true;
    std::vector<Node*> stack{&root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->kind == NodeKind::Mapping) {
            for (size_t i = n->pair_count(); i-- > 0;) stack.push_back(&n->value(i));
        } else if (n->kind == NodeKind::Sequence) {
            for (uint32_t i = n->count; i-- > 0;) stack.push_back(&n->children[i]);
        } else if (n->kind == NodeKind::Scalar && n->has_tag()) {
            if (!run_scalar(*n, arena)) return false;
        }
    }
    return true;
}

namespace {
const char* const kRegisterNames[] = {"name", "handler", "priority"};
const char* const kRemoveNames[] = {"name"};
}  // namespace

TESSEL_FN(fn_register_tag) {
    static const Signature sig{"register_tag", kRegisterNames, 3, 2};
    PyObject* a[3];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view name;
    if (!arg_str(sig, 0, a[0], name)) return nullptr;
    uint32_t priority = 0;
    // priority must be an int from 0 to 4294967295; bool is a subclass of int, so True passes as
    // 1. Negative or larger values raise OverflowError.
    if (a[2]) {
        if (!PyLong_Check(a[2])) {
            PyErr_Format(PyExc_TypeError, "register_tag() argument 'priority' must be int, not %.200s",
                         Py_TYPE(a[2])->tp_name);
            return nullptr;
        }
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(a[2], &overflow);
        if (v == -1 && PyErr_Occurred()) return nullptr;
        if (overflow || v < 0 || v > 0xffffffffLL) {
            PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
            return nullptr;
        }
        priority = static_cast<uint32_t>(v);
    }
    // The table keeps its own reference; registering the same handler twice gives two entries.
    Py_INCREF(a[1]);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_registry) g_registry = new std::map<std::string, std::vector<Entry>, std::less<>>();
        (*g_registry)[std::string(name)].push_back(Entry{priority, a[1]});
    }
    Py_RETURN_NONE;
}

TESSEL_FN(fn_remove_tag) {
    static const Signature sig{"remove_tag", kRemoveNames, 1, 1};
    PyObject* a[1];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view name;
    if (!arg_str(sig, 0, a[0], name)) return nullptr;
    std::vector<Entry> dropped;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_registry) {
            auto it = g_registry->find(name);
            if (it != g_registry->end()) {
                // The entries leave the table under the lock, and their references are released
                // after it is dropped.
                dropped = std::move(it->second);
                g_registry->erase(it);
            }
        }
    }
    release_entries(dropped);
    Py_RETURN_NONE;
}

TESSEL_FN(fn_clear_tag_handlers) {
    static const Signature sig{"clear_tag_handlers", nullptr, 0, 0};
    PyObject* a[1];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::vector<Entry> dropped;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_registry) {
            for (auto& [name, entries] : *g_registry)
                for (Entry& e : entries) dropped.push_back(e);
            delete g_registry;
            g_registry = nullptr;
        }
    }
    release_entries(dropped);
    Py_RETURN_NONE;
}

}  // namespace tessel::py
