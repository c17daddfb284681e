/*
 * Exposes a parsed YAML document to Python as the YamlDocument type, each instance owning one heap
 * DocumentRecord and guarding it with an atomic borrow counter. Reading methods take a
 * SharedBorrow, while methods that flush pending edits, reparse or emit take an ExclusiveBorrow,
 * so a reentrant call during an exclusive section fails with RuntimeError instead of seeing a tree
 * mid-change. Methods that return text flush pending edits into the source first, and loading and
 * emitting run with the interpreter released through Detach. document_type_spec merges this file's
 * method table with the editing methods before the type is built, and instances come from
 * new_document because tp_new always raises.
 */
#include "python/document.h"

#include <new>
#include <vector>

#include "core/emit/emitter.h"
#include "core/load/loader.h"
#include "core/messages/messages.h"
#include "core/paths/read_path.h"
#include "python/args.h"
#include "python/document_text.h"
#include "python/edit_methods.h"
#include "python/errors.h"
#include "python/input_text.h"
#include "python/ref.h"
#include "python/to_python.h"

namespace tessel::py {

// Releases only when acquire() succeeded; the release ordering makes reads done under the borrow
// happen before a later exclusive acquire sees the count back at zero.
SharedBorrow::~SharedBorrow() {
    if (held_) doc_->borrow.fetch_sub(1, std::memory_order_release);
}

// Compare-and-swap loop that adds one reader, for example moving the count from 2 to 3; a failed
// weak exchange reloads cur, so the loop retries on the latest value.
bool SharedBorrow::acquire() {
    int64_t cur = doc_->borrow.load(std::memory_order_relaxed);
    do {
        // Checked on every pass because a failed exchange may reload a count that an exclusive
        // user has just set to -1.
        if (cur < 0) {
            PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
            return false;
        }
    } while (!doc_->borrow.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire, std::memory_order_relaxed));
    held_ = true;
    return true;
}

// Stores 0 instead of adding one back: the holder moved the count from exactly 0 to -1, and no
// reader can enter while it is negative.
ExclusiveBorrow::~ExclusiveBorrow() {
    if (held_) doc_->borrow.store(0, std::memory_order_release);
}

// Succeeds only from a count of exactly 0, so any active reader (count 1 or more) or another
// exclusive user makes it fail.
bool ExclusiveBorrow::acquire() {
    int64_t expected = 0;
    if (!doc_->borrow.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed)) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return false;
    }
    held_ = true;
    return true;
}

namespace {

// Filled by set_document_type; new_document dereferences it, so the type must be registered before
// any document is created.
PyTypeObject* g_document_type = nullptr;

DocumentObject* as_doc(PyObject* self) { return reinterpret_cast<DocumentObject*>(self); }

// Deletes the owned record before freeing the object, then drops the instance's reference to its
// heap type, which must come after tp_free because tp_free is read from that type.
void doc_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    delete as_doc(self)->record;
    as_doc(self)->record = nullptr;
    tp->tp_free(self);
    Py_DECREF(tp);
}

// Raises for every call, so Python code cannot construct a document directly; instances are built
// by new_document.
PyObject* doc_new(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "cannot create 'tessel_yaml.YamlDocument' instances");
    return nullptr;
}

// Converts the whole tree at once using the record's schema, as opposed to the shallow conversion
// used by get and subscripting.
PyObject* doc_to_dict(PyObject* self, PyObject*) {
    DocumentObject* doc = as_doc(self);
    SharedBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    return tree_to_python(doc->record->root, doc->record->schema);
}

PyObject* doc_root_type(PyObject* self, PyObject*) {
    DocumentObject* doc = as_doc(self);
    SharedBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    return PyUnicode_FromString(kind_name(doc->record->root.kind));
}

PyObject* doc_version(PyObject* self, PyObject*) {
    DocumentObject* doc = as_doc(self);
    SharedBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    const std::string& v = doc->record->version;
    return PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size()));
}

// Needs the exclusive borrow because flush_document may rewrite record->source; a record with no
// source text yields an empty string rather than None.
PyObject* doc_source(PyObject* self, PyObject*) {
    DocumentObject* doc = as_doc(self);
    ExclusiveBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    if (!flush_document(*doc->record)) return nullptr;
    const auto& src = doc->record->source;
    if (!src) return PyUnicode_FromStringAndSize("", 0);
    return shared_text_to_str(src);
}

const char* const kGetNames[] = {"key", "default"};

// key is required and default optional; a missing default comes back from parse_args as a null
// slot and is replaced by None.
PyObject* doc_get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"get", kGetNames, 2, 1};
    PyObject* a[2];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view key;
    if (!arg_str(sig, 0, a[0], key)) return nullptr;
    PyObject* fallback = a[1] ? a[1] : Py_None;
    DocumentObject* doc = as_doc(self);
    SharedBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    const Node& root = doc->record->root;
    const Node* found = nullptr;
    // Simple keys are looked up directly in a root mapping; on a sequence or scalar root they find
    // nothing and the default is returned.
    if (is_simple_key(key)) {
        if (root.kind == NodeKind::Mapping) {
            ptrdiff_t at = find_plain_key(root, key);
            if (at >= 0) found = &root.value(static_cast<size_t>(at));
        }
    } else {
        ReadPath path = parse_read_path(key);
        // A malformed path raises a path error instead of returning the default, while a
        // well-formed path that leads nowhere returns the default.
        if (!path.ok) return raise_message(ExcClass::Path, messages::format("path-error", {{"detail", path.detail}}));
        found = follow_read_path(root, path.segments);
    }
    // The fallback is borrowed from the argument array, so a new reference is made before
    // returning it.
    if (!found) return Py_NewRef(fallback);
    return node_to_python_shallow(*found, doc->record->schema);
}

// A mapping root takes only str keys, a sequence root takes anything with __index__, and a scalar
// root raises. A negative index such as -1 makes PyLong_AsSize_t raise OverflowError, which is
// cleared and reported as index-not-integer.
PyObject* doc_subscript(PyObject* self, PyObject* key) {
    DocumentObject* doc = as_doc(self);
    SharedBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    const Node& root = doc->record->root;
    Schema schema = doc->record->schema;
    if (root.kind == NodeKind::Mapping) {
        if (!PyUnicode_Check(key)) return raise_message(ExcClass::YamlType, messages::format("key-not-string"));
        Py_ssize_t len = 0;
        const char* s = PyUnicode_AsUTF8AndSize(key, &len);
        if (!s) return nullptr;
        std::string_view text(s, static_cast<size_t>(len));
        ptrdiff_t at = find_plain_key(root, text);
        if (at < 0) {
            std::string msg = messages::format("key-not-found", {{"key", text}});
            // Decoded with "replace" so a key holding odd bytes still produces a message; if
            // decoding fails anyway, that error stays set in place of the KeyError.
            Ref m(PyUnicode_DecodeUTF8(msg.data(), static_cast<Py_ssize_t>(msg.size()), "replace"));
            if (m) PyErr_SetObject(PyExc_KeyError, m.get());
            return nullptr;
        }
        return node_to_python_shallow(root.value(static_cast<size_t>(at)), schema);
    }
    if (root.kind == NodeKind::Sequence) {
        Ref index(PyNumber_Index(key));
        // When PyNumber_Index fails, i gets the same -1 sentinel a failed conversion would give,
        // so the check below covers both cases.
        size_t i = index ? PyLong_AsSize_t(index.get()) : static_cast<size_t>(-1);
        if (!index || (i == static_cast<size_t>(-1) && PyErr_Occurred())) {
            PyErr_Clear();
            return raise_message(ExcClass::YamlType, messages::format("index-not-integer"));
        }
        // For a sequence of 3 items, index 3 fails here and the message is formatted with index 3
        // and len 3.
        if (i >= root.count) {
            std::string msg = messages::format("index-out-of-range", {{"index", std::to_string(i)}, {"len", std::to_string(root.count)}});
            Ref m(PyUnicode_FromStringAndSize(msg.data(), static_cast<Py_ssize_t>(msg.size())));
            if (m) PyErr_SetObject(PyExc_IndexError, m.get());
            return nullptr;
        }
        return node_to_python_shallow(root.children[i], schema);
    }
    return raise_message(ExcClass::YamlType, messages::format("not-subscriptable"));
}

// Reports pairs for a mapping, items for a sequence and 0 for a scalar; -1 with an exception set
// is the protocol's error signal.
Py_ssize_t doc_length(PyObject* self) {
    DocumentObject* doc = as_doc(self);
    SharedBorrow borrow(doc);
    if (!borrow.acquire()) return -1;
    const Node& root = doc->record->root;
    if (root.kind == NodeKind::Mapping) return static_cast<Py_ssize_t>(root.pair_count());
    if (root.kind == NodeKind::Sequence) return static_cast<Py_ssize_t>(root.count);
    return 0;
}

// The type check comes before the borrow so a non-str key raises TypeError for any root kind; a
// str key against a non-mapping root returns 0.
int doc_contains(PyObject* self, PyObject* key) {
    if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "argument 'key': '%.200s' object cannot be converted to 'PyString'",
                     Py_TYPE(key)->tp_name);
        return -1;
    }
    DocumentObject* doc = as_doc(self);
    SharedBorrow borrow(doc);
    if (!borrow.acquire()) return -1;
    const Node& root = doc->record->root;
    if (root.kind != NodeKind::Mapping) return 0;
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(key, &len);
    if (!s) return -1;
    return find_plain_key(root, std::string_view(s, static_cast<size_t>(len))) >= 0 ? 1 : 0;
}

// Copies the keys or items into a list while borrowed and returns an iterator over that list, so
// the borrow is released before iteration begins and later edits do not touch the iterator; a
// scalar root yields an empty iterator.
PyObject* doc_iter(PyObject* self) {
    DocumentObject* doc = as_doc(self);
    Ref list(PyList_New(0));
    if (!list) return nullptr;
    {
        SharedBorrow borrow(doc);
        if (!borrow.acquire()) return nullptr;
        const Node& root = doc->record->root;
        Schema schema = doc->record->schema;
        if (root.kind == NodeKind::Mapping || root.kind == NodeKind::Sequence) {
            bool mapping = root.kind == NodeKind::Mapping;
            size_t n = mapping ? root.pair_count() : root.count;
            for (size_t i = 0; i < n; ++i) {
                Ref item(node_to_python_shallow(mapping ? root.key(i) : root.children[i], schema));
                if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
            }
        }
    }
    return PyObject_GetIter(list.get());
}

// The text of the whole tree under the default emit options.
PyObject* document_text(DocumentObject* doc, bool* failed) {
    *failed = false;
    // Three outcomes: text on success; nullptr with failed still false when the borrow could not
    // be taken (exception set); nullptr with failed true when flushing or emitting failed, with
    // the flush exception cleared and emit errors never raised.
    ExclusiveBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    if (!flush_document(*doc->record)) {
        PyErr_Clear();
        *failed = true;
        return nullptr;
    }
    Result<std::string> text = document_yaml(*doc->record);
    if (!text.ok()) {
        *failed = true;
        return nullptr;
    }
    return text_to_str(text.value());
}

// A failed flush or emit becomes placeholder text; only a borrow failure reaches Python as an
// exception.
PyObject* doc_str(PyObject* self) {
    bool failed = false;
    PyObject* text = document_text(as_doc(self), &failed);
    if (failed) return PyUnicode_FromString("YamlDocument(error)");
    return text;
}

// %U embeds the emitted YAML inside the constructor-like form; a failure gives the empty form.
PyObject* doc_repr(PyObject* self) {
    bool failed = false;
    Ref text(document_text(as_doc(self), &failed));
    if (failed) return PyUnicode_FromString("YamlDocument()");
    if (!text) return nullptr;
    return PyUnicode_FromFormat("YamlDocument(%U)", text.get());
}

const char* const kReparseNames[] = {"resolve_merges", "schema"};

// Parses the current source again, keeping the merge option and picking a schema ("core" by
// default). Edits are flushed first so the reload sees them, and the record's tree is replaced
// only after a successful load.
PyObject* doc_reparse(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"reparse", kReparseNames, 2, 0};
    PyObject* a[2];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    LoadOptions options;
    // Layout proving is always requested here; the proven flag for the loaded document is stored
    // back into the record below.
    options.prove_layout = true;
    if (a[0] && !arg_bool(sig, 0, a[0], options.resolve_merges)) return nullptr;
    std::string_view schema_name = "core";
    if (a[1] && !arg_str(sig, 1, a[1], schema_name)) return nullptr;
    DocumentObject* doc = as_doc(self);
    ExclusiveBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    DocumentRecord& rec = *doc->record;
    if (!flush_document(rec)) return nullptr;
    // A record without source text cannot be reloaded, so this raises instead of clearing the
    // tree.
    if (!rec.source) return raise_message(ExcClass::YamlType, messages::format("no-source-to-reparse"));
    auto schema = check_schema(schema_name);
    if (!schema) return raise_message(ExcClass::YamlType, unsupported_schema_message(schema_name));
    // Held in a local so the load works from its own handle while the interpreter is released.
    SharedText source = rec.source;
    LoadResult<LoadedStream> r;
    {
        Detach detach;
        r = load_one(source, options);
    }
    // On a parse failure the old arena, root and schema are still in place, so the document keeps
    // its previous content.
    if (!r.ok) return raise_message(ExcClass::Parse, messages::format("yaml-parse-error", {{"detail", r.failure.message}}));
    // The new arena is stored alongside the root, which is taken from the stream's first document.
    rec.arena = r.value.arena;
    rec.root = r.value.documents[0];
    rec.layout_proven = r.value.layout_proven[0];
    rec.schema = *schema;
    // The old splice state refers to the replaced tree, so it is cleared and will be recomputed.
    reset_splice_state(rec);
    Py_RETURN_NONE;
}

// Flushes pending edits, then emits the root with the interpreter released; the exclusive borrow
// keeps other threads from changing the tree during that window.
PyObject* emit_with(DocumentObject* doc, const EmitOptions& options) {
    ExclusiveBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    if (!flush_document(*doc->record)) return nullptr;
    Result<std::string> text = std::string();
    {
        Detach detach;
        text = emit_yaml(doc->record->root, options);
    }
    if (!text.ok()) return raise_failure(text.failure());
    return text_to_str(text.value());
}

PyObject* doc_to_yaml(PyObject* self, PyObject*) { return emit_with(as_doc(self), EmitOptions{}); }

const char* const kEmitNames[] = {"indent_size", "explicit_start", "explicit_end", "sort_keys", "max_depth",
                                  "width", "indent_mapping", "indent_sequence", "indent_offset"};

// Every option is optional. The first six keep EmitOptions defaults when omitted and must not be
// None, while the last three also accept None, which leaves the optional field empty.
PyObject* doc_to_yaml_with_options(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"to_yaml_with_options", kEmitNames, 9, 0};
    PyObject* a[9];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    EmitOptions o;
    uint64_t v = 0;
    if (a[0]) {
        if (!arg_unsigned(sig, 0, a[0], v)) return nullptr;
        o.indent_size = v;
    }
    if (a[1] && !arg_bool(sig, 1, a[1], o.explicit_start)) return nullptr;
    if (a[2] && !arg_bool(sig, 2, a[2], o.explicit_end)) return nullptr;
    if (a[3] && !arg_bool(sig, 3, a[3], o.sort_keys)) return nullptr;
    if (a[4]) {
        if (!arg_unsigned(sig, 4, a[4], v)) return nullptr;
        o.max_depth = v;
    }
    if (a[5]) {
        if (!arg_unsigned(sig, 5, a[5], v)) return nullptr;
        o.width = v;
    }
    // Maps argument positions 6 to 8 onto the optional fields, so a[7] fills indent_sequence
    // through optional_fields[1].
    std::optional<size_t>* optional_fields[] = {&o.indent_mapping, &o.indent_sequence, &o.indent_offset};
    for (int i = 6; i < 9; ++i) {
        if (!a[i] || a[i] == Py_None) continue;
        if (!arg_unsigned(sig, i, a[i], v)) return nullptr;
        *optional_fields[i - 6] = v;
    }
    return emit_with(as_doc(self), o);
}

const char* const kToJsonNames[] = {"indent"};

// The tree is converted under a shared borrow that ends before json.dumps runs, so Python code
// called during dumping may use the document again.
PyObject* doc_to_json(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"to_json", kToJsonNames, 1, 0};
    PyObject* a[1];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    // Default indent of 2, passed to json.dumps as a keyword.
    uint64_t indent = 2;
    if (a[0] && !arg_unsigned(sig, 0, a[0], indent)) return nullptr;
    DocumentObject* doc = as_doc(self);
    Ref value;
    {
        SharedBorrow borrow(doc);
        if (!borrow.acquire()) return nullptr;
        value = Ref(tree_to_python(doc->record->root, doc->record->schema));
    }
    if (!value) return nullptr;
    Ref json(PyImport_ImportModule("json"));
    if (!json) return nullptr;
    Ref dumps(PyObject_GetAttrString(json.get(), "dumps"));
    if (!dumps) return nullptr;
    Ref kwargs(PyDict_New());
    Ref indent_obj(PyLong_FromUnsignedLongLong(indent));
    if (!kwargs || !indent_obj || PyDict_SetItemString(kwargs.get(), "indent", indent_obj.get()) < 0) return nullptr;
    Ref positional(PyTuple_Pack(1, value.get()));
    if (!positional) return nullptr;
    return PyObject_Call(dumps.get(), positional.get(), kwargs.get());
}

const char* const kValidateNames[] = {"schema"};

// A str schema is first parsed with json.loads, and any other object is passed to
// jsonschema.validate as is. Import errors, JSON errors and conversion errors propagate unchanged;
// only a failure inside validate is turned into the module's validation error.
PyObject* doc_validate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"validate", kValidateNames, 1, 1};
    PyObject* a[1];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    DocumentObject* doc = as_doc(self);
    SharedBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    Ref instance(tree_to_python(doc->record->root, doc->record->schema));
    if (!instance) return nullptr;
    Ref schema;
    if (PyUnicode_Check(a[0])) {
        Ref json(PyImport_ImportModule("json"));
        if (!json) return nullptr;
        Ref loads(PyObject_GetAttrString(json.get(), "loads"));
        if (!loads) return nullptr;
        schema = Ref(PyObject_CallOneArg(loads.get(), a[0]));
        if (!schema) return nullptr;
    } else {
        schema = Ref::borrow(a[0]);
    }
    Ref package(PyImport_ImportModule("jsonschema"));
    if (!package) return nullptr;
    Ref validate(PyObject_GetAttrString(package.get(), "validate"));
    if (!validate) return nullptr;
    Ref kwargs(PyDict_New());
    if (!kwargs || PyDict_SetItemString(kwargs.get(), "instance", instance.get()) < 0 ||
        PyDict_SetItemString(kwargs.get(), "schema", schema.get()) < 0)
        return nullptr;
    Ref empty(PyTuple_New(0));
    if (!empty) return nullptr;
    Ref result(PyObject_Call(validate.get(), empty.get(), kwargs.get()));
    // Any successful return from validate counts as valid, and the method returns None.
    if (result) Py_RETURN_NONE;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // Normalizing makes v an exception instance, so its attributes can be read below.
    PyErr_NormalizeException(&type, &value, &tb);
    Ref t(type), v(value), b(tb);
    std::string message;
    // A str "message" attribute is used as the text when present; otherwise the text is the
    // exception's type name and its str().
    Ref attr(v ? PyObject_GetAttrString(v.get(), "message") : nullptr);
    if (attr && PyUnicode_Check(attr.get())) {
        const char* m = PyUnicode_AsUTF8(attr.get());
        if (m) message = m;
        else PyErr_Clear();
    } else {
        PyErr_Clear();
        message = v ? describe_exception(v.get()) : std::string("unknown error");
    }
    return raise_message(ExcClass::Validate, message);
}

// Reading methods. Fast-call entries are cast through void(*)(void) to fit the PyCFunction slot,
// and docstrings that start with "name($self, /, ...)\n--\n\n" give Python a text signature.
PyMethodDef kMethods[] = {
    {"to_dict", doc_to_dict, METH_NOARGS, nullptr},
    {"root_type", doc_root_type, METH_NOARGS, nullptr},
    {"version", doc_version, METH_NOARGS, nullptr},
    {"source", doc_source, METH_NOARGS, nullptr},
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(doc_get)), METH_FASTCALL | METH_KEYWORDS, "get($self, /, key, default=None)\n--\n\n"},
    {"reparse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(doc_reparse)), METH_FASTCALL | METH_KEYWORDS, "reparse($self, /, resolve_merges=True, schema=\"core\")\n--\n\n"},
    {"to_yaml", doc_to_yaml, METH_NOARGS, "to_yaml($self, /)\n--\n\n将文档序列化为 YAML 字符串（默认 2 空格缩进）。"},
    {"to_yaml_with_options", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(doc_to_yaml_with_options)), METH_FASTCALL | METH_KEYWORDS,
     "to_yaml_with_options($self, /, indent_size=2, explicit_start=False, explicit_end=False, sort_keys=False, max_depth=1000, width=80, indent_mapping=None, indent_sequence=None, indent_offset=None)\n--\n\n"},
    {"to_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(doc_to_json)), METH_FASTCALL | METH_KEYWORDS, "to_json($self, /, indent=2)\n--\n\n"},
    {"validate", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(doc_validate)), METH_FASTCALL | METH_KEYWORDS, "validate($self, /, schema)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Mapping and sequence length both use doc_length, and item assignment comes from the editing
// methods. The tp_methods entry is pointed at the merged table by document_type_spec.
PyType_Slot kSlots[] = {
    {Py_mp_ass_subscript, reinterpret_cast<void*>(doc_ass_subscript)},
    {Py_tp_dealloc, reinterpret_cast<void*>(doc_dealloc)},
    {Py_tp_new, reinterpret_cast<void*>(doc_new)},
    {Py_tp_methods, kMethods},
    {Py_tp_str, reinterpret_cast<void*>(doc_str)},
    {Py_tp_repr, reinterpret_cast<void*>(doc_repr)},
    {Py_tp_iter, reinterpret_cast<void*>(doc_iter)},
    {Py_mp_subscript, reinterpret_cast<void*>(doc_subscript)},
    {Py_mp_length, reinterpret_cast<void*>(doc_length)},
    {Py_sq_length, reinterpret_cast<void*>(doc_length)},
    {Py_sq_contains, reinterpret_cast<void*>(doc_contains)},
    {0, nullptr},
};

// Fixed-size, immutable heap type; instances carry only the record pointer and the borrow counter.
PyType_Spec kSpec = {
    "tessel_yaml.YamlDocument",
    sizeof(DocumentObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    kSlots,
};

}  // namespace

// Must be called before the type is created from the spec. The merged table is built once in a
// static vector, which outlives the type that points into it.
PyType_Spec* document_type_spec() {
    // Reading and editing methods live in separate files; the type gets them as one table.
    static std::vector<PyMethodDef> methods = [] {
        std::vector<PyMethodDef> all;
        for (PyMethodDef* d = kMethods; d->ml_name; ++d) all.push_back(*d);
        for (PyMethodDef* d = kEditMethods; d->ml_name; ++d) all.push_back(*d);
        all.push_back({nullptr, nullptr, 0, nullptr});
        return all;
    }();
    // Patches the shared slot array in place so the spec created from it lists both reading and
    // editing methods.
    for (PyType_Slot* slot = kSlots; slot->slot; ++slot)
        if (slot->slot == Py_tp_methods) slot->pfunc = methods.data();
    return &kSpec;
}

void set_document_type(PyTypeObject* type) { g_document_type = type; }

// tp_alloc does not run C++ constructors, so the atomic counter is constructed in place. The
// record is released from the unique_ptr only after allocation succeeds; on failure the unique_ptr
// still frees it.
PyObject* new_document(std::unique_ptr<DocumentRecord> record) {
    PyObject* obj = g_document_type->tp_alloc(g_document_type, 0);
    if (!obj) return nullptr;
    DocumentObject* doc = as_doc(obj);
    new (&doc->borrow) std::atomic<int64_t>(0);
    doc->record = record.release();
    return obj;
}

}  // namespace tessel::py
