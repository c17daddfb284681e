/*
 * Implements YamlDocument's editing surface: path-based set, delete, append, insert and rename,
 * item assignment, flushing, the revision counter and the with-block transaction. Each edit method
 * converts its Python path with read_path, then run_edit takes an ExclusiveBorrow, converts any
 * value into the record's edit arena and calls the core edit operation with the interpreter
 * released, mapping failures to Python exceptions. __enter__ pushes a snapshot and __exit__ pops
 * it with a rollback flag. The table is exported as kEditMethods for merging into the type's
 * method list.
 */
#include "python/edit_methods.h"

#include "core/edit/edit_ops.h"
#include "core/messages/messages.h"
#include "python/args.h"
#include "python/document.h"
#include "python/errors.h"
#include "python/from_python.h"
#include "python/ref.h"

namespace tessel::py {

namespace {

DocumentObject* as_doc(PyObject* self) { return reinterpret_cast<DocumentObject*>(self); }

// A path is any sequence but str: str items are keys, integers indexes.
bool read_path(const Signature& sig, int index, PyObject* obj, EditPath& out, bool& bad_segment) {
    bad_segment = false;
    // A str is rejected even though it is a sequence. A str gets the extract message; any other
    // non-sequence has that message replaced by a "must be a sequence" TypeError.
    if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "%s() argument '%s': Can't extract `str` to `Vec`", sig.function,
                     sig.names[index]);
        if (!PyUnicode_Check(obj)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be a sequence, not %.200s", sig.function,
                         sig.names[index], Py_TYPE(obj)->tp_name);
        }
        return false;
    }
    // Materialized as a list so the sequence is read once and its items can be indexed directly.
    Ref items(PySequence_List(obj));
    if (!items) return false;
    Py_ssize_t n = PyList_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(items.get(), i);
        if (PyUnicode_Check(item)) {
            Py_ssize_t len = 0;
            const char* s = PyUnicode_AsUTF8AndSize(item, &len);
            if (!s) {  // lone surrogates: no YAML key can hold them
                PyErr_Clear();
                raise_message(ExcClass::YamlType, messages::format("unsupported-type"));
                return false;
            }
            out.push_back(PathSegment::Key(std::string(s, static_cast<size_t>(len))));
            continue;
        }
        // Anything that is neither str nor convertible to long long, for example 1.5 or an integer
        // beyond 64 bits, sets bad_segment, and callers turn that into the segment error.
        long long v = PyLong_AsLongLong(item);
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            bad_segment = true;
            return false;
        }
        out.push_back(PathSegment::Index(v));
    }
    return true;
}

PyObject* bad_segment_error() { return raise_message(ExcClass::Edit, "ValueError: segment must be str or int"); }

// Runs one edit with the document held exclusively and the interpreter released.
template <typename Op>
PyObject* run_edit(PyObject* self, PyObject* value, EditPath& path, Op op) {
    DocumentObject* doc = as_doc(self);
    ExclusiveBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    DocumentRecord& rec = *doc->record;
    Node node;
    // Delete and rename pass no value, so node stays default-built. The conversion happens under
    // the borrow because it allocates in the record's edit arena.
    if (value && !python_to_node(value, rec.edit_arena(), node)) return nullptr;
    Status st = ok_status();
    {
        Detach detach;
        // Allocation failure inside the core edit is caught here so no C++ exception crosses back
        // into Python; it surfaces as MemoryError through raise_failure.
        try {
            st = op(rec, path, node);
        } catch (const std::bad_alloc&) {
            st = Failure{ErrorKind::NoMemory, {}};
        }
    }
    if (!st.ok()) return raise_failure(st.failure());
    Py_RETURN_NONE;
}

// Declares the argument array and path in the calling function's scope; the path is always
// argument 0, and a bad segment gives the edit error instead of the pending exception.
#define EDIT_PARSE(sig, n)                                                  \
    PyObject* a[n];                                                         \
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;          \
    EditPath path;                                                          \
    bool bad = false;                                                       \
    if (!read_path(sig, 0, a[0], path, bad)) return bad ? bad_segment_error() : nullptr;

const char* const kSetNames[] = {"segments", "value"};
const char* const kDeleteNames[] = {"segments"};
const char* const kInsertNames[] = {"segments", "index", "value"};
const char* const kRenameNames[] = {"segments", "new_key"};

// The same argument names are used by _append_path; both require a path and a value.
PyObject* m_set_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"_set_path", kSetNames, 2, 2};
    EDIT_PARSE(sig, 2)
    return run_edit(self, a[1], path, [](DocumentRecord& r, const EditPath& p, const Node& v) { return edit_set(r, p, v); });
}

PyObject* m_delete_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"_delete_path", kDeleteNames, 1, 1};
    EDIT_PARSE(sig, 1)
    return run_edit(self, nullptr, path, [](DocumentRecord& r, const EditPath& p, const Node&) { return edit_delete(r, p); });
}

PyObject* m_append_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"_append_path", kSetNames, 2, 2};
    EDIT_PARSE(sig, 2)
    return run_edit(self, a[1], path, [](DocumentRecord& r, const EditPath& p, const Node& v) { return edit_append(r, p, v); });
}

PyObject* m_insert_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"_insert_path", kInsertNames, 3, 3};
    EDIT_PARSE(sig, 3)
    long long index = PyLong_AsLongLong(a[1]);
    // -1 is also a valid index, so only a pending exception marks a failure; any conversion error
    // is replaced by a TypeError naming the argument's type.
    if (index == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "_insert_path() argument 'index' must be int, not %.200s", Py_TYPE(a[1])->tp_name);
        return nullptr;
    }
    return run_edit(self, a[2], path, [index](DocumentRecord& r, const EditPath& p, const Node& v) {
        return edit_insert(r, p, index, v);
    });
}

PyObject* m_rename_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"_rename_path", kRenameNames, 2, 2};
    EDIT_PARSE(sig, 2)
    std::string_view new_key;
    if (!arg_str(sig, 1, a[1], new_key)) return nullptr;
    // Copied into an owned string, which the by-reference capture keeps alive because run_edit
    // calls the lambda before this function returns.
    std::string key(new_key);
    return run_edit(self, nullptr, path, [&key](DocumentRecord& r, const EditPath& p, const Node&) {
        return edit_rename(r, p, key);
    });
}

// Unlike flush_document, this calls the core flush even when the record is not marked dirty.
PyObject* m_flush_source(PyObject* self, PyObject*) {
    DocumentObject* doc = as_doc(self);
    ExclusiveBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    DocumentRecord& rec = *doc->record;
    Status st = ok_status();
    {
        Detach detach;
        st = flush(rec);
    }
    if (!st.ok()) return raise_failure(st.failure());
    Py_RETURN_NONE;
}

PyObject* m_revision(PyObject* self, PyObject*) {
    DocumentObject* doc = as_doc(self);
    SharedBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    return PyLong_FromUnsignedLongLong(doc->record->revision);
}

// Returns self so that `with doc as d` binds the document; a throw from push_snapshot becomes a
// Python exception.
PyObject* m_enter(PyObject* self, PyObject*) {
    DocumentObject* doc = as_doc(self);
    ExclusiveBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    try {
        push_snapshot(*doc->record);
    } catch (...) {
        return raise_current_exception();
    }
    return Py_NewRef(self);
}

const char* const kExitNames[] = {"exc_type", "exc_value", "tb"};

// The rollback flag is true only when exc_type is given and not None. Returning False lets any
// exception in the block propagate after the snapshot is popped.
PyObject* m_exit(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"__exit__", kExitNames, 3, 0};
    PyObject* a[3];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    DocumentObject* doc = as_doc(self);
    ExclusiveBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    pop_snapshot(*doc->record, a[0] && a[0] != Py_None);
    Py_RETURN_FALSE;
}

}  // namespace

// Handles both doc[key] = value and del doc[key] (value null) as single-key edits at the root;
// only str keys are accepted. Returns 0 or -1 as the mapping protocol requires, dropping the None
// that run_edit returns.
int doc_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "argument 'key': '%.200s' object cannot be converted to 'PyString'",
                     Py_TYPE(key)->tp_name);
        return -1;
    }
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(key, &len);
    // Conversion fails for strings with lone surrogates, which are reported as an unsupported
    // type.
    if (!s) {
        PyErr_Clear();
        raise_message(ExcClass::YamlType, messages::format("unsupported-type"));
        return -1;
    }
    EditPath path{PathSegment::Key(std::string(s, static_cast<size_t>(len)))};
    PyObject* r;
    if (value)
        r = run_edit(self, value, path, [](DocumentRecord& d, const EditPath& p, const Node& v) { return edit_set(d, p, v); });
    else
        r = run_edit(self, nullptr, path, [](DocumentRecord& d, const EditPath& p, const Node&) { return edit_delete(d, p); });
    if (!r) return -1;
    Py_DECREF(r);
    return 0;
}

// Builds a fast-call method entry with the same void(*)(void) cast used in the reading table.
#define EDIT_METHOD(name, fn, sig) \
    {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn)), METH_FASTCALL | METH_KEYWORDS, sig}

// Null-terminated; document_type_spec walks it up to the null entry and appends it after the
// reading methods.
PyMethodDef kEditMethods[] = {
    EDIT_METHOD("_set_path", m_set_path, "_set_path($self, /, segments, value)\n--\n\n"),
    EDIT_METHOD("_delete_path", m_delete_path, "_delete_path($self, /, segments)\n--\n\n"),
    EDIT_METHOD("_append_path", m_append_path, "_append_path($self, /, segments, value)\n--\n\n"),
    EDIT_METHOD("_insert_path", m_insert_path, "_insert_path($self, /, segments, index, value)\n--\n\n"),
    EDIT_METHOD("_rename_path", m_rename_path, "_rename_path($self, /, segments, new_key)\n--\n\n"),
    {"flush_source", m_flush_source, METH_NOARGS,
     "flush_source($self, /)\n--\n\nLazily re-serialize the AST into `source` if edits have occurred."},
    {"_revision", m_revision, METH_NOARGS, nullptr},
    {"__enter__", m_enter, METH_NOARGS,
     "__enter__($self, /)\n--\n\n"
     "进入事务作用域：快照 AST + splice 状态。`with doc:` 干净退出\n保留编辑；异常时 `__exit__` 回滚快照。"},
    EDIT_METHOD("__exit__", m_exit, "__exit__($self, /, exc_type=None, exc_value=None, tb=None)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace tessel::py
