/*
 * Defines the YAML class. Construction validates and stores typ, schema, max_depth and
 * allow_duplicate_keys. Each load method turns those stored settings into LoadArgs and passes the
 * call on to load_entry or load_file_entry. The string-loading methods differ only in the flags
 * they give call_load: whether the input must be a str, whether merge resolution follows typ,
 * whether tag handlers run, and which LoadMode shapes the result. The streaming methods are bound
 * straight to the stream module's functions. Each instance owns two heap strings, which
 * yaml_dealloc frees.
 */
#include "python/yaml_class.h"

#include <new>

#include "core/schema/schema.h"
#include "python/args.h"
#include "python/errors.h"
#include "python/load_entry.h"
#include "python/stream_writer.h"
#include "python/yaml_stream.h"

namespace tessel::py {

namespace {

YamlObject* as_yaml(PyObject* self) { return reinterpret_cast<YamlObject*>(self); }

const char* const kInitNames[] = {"typ", "schema", "max_depth", "allow_duplicate_keys"};

// Every parameter may be omitted. Missing ones stay null in `a` and keep the defaults set below.
PyObject* yaml_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const Signature sig{"YAML", kInitNames, 4, 0};
    // Re-pack into the fastcall layout so argument rules match the functions'.
    Py_ssize_t npos = PyTuple_GET_SIZE(args);
    Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    // Positional values come first, then keyword values in the order PyDict_Next yields them,
    // matching kwnames index for index.
    std::vector<PyObject*> flat(static_cast<size_t>(npos + nkw));
    for (Py_ssize_t i = 0; i < npos; ++i) flat[i] = PyTuple_GET_ITEM(args, i);
    PyObject* kwnames = nullptr;
    if (nkw) {
        kwnames = PyTuple_New(nkw);
        if (!kwnames) return nullptr;
        Py_ssize_t pos = 0, k = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            // PyTuple_SET_ITEM steals a reference, so each key gets its own. The values in flat
            // stay borrowed from kwargs, which outlives the parse.
            PyTuple_SET_ITEM(kwnames, k, Py_NewRef(key));
            flat[npos + k] = value;
            ++k;
        }
    }
    PyObject* a[4];
    bool ok = parse_args(sig, flat.data(), npos, kwnames, a);
    // kwnames is released as soon as parsing ends; the parsed values in `a` are borrowed from args
    // and kwargs, which the caller still holds.
    Py_XDECREF(kwnames);
    if (!ok) return nullptr;
    std::string_view typ = "rt", schema = "core";
    uint64_t max_depth = 1000;
    bool allow = false;
    if (a[0] && !arg_str(sig, 0, a[0], typ)) return nullptr;
    if (a[1] && !arg_str(sig, 1, a[1], schema)) return nullptr;
    if (a[2] && !arg_unsigned(sig, 2, a[2], max_depth)) return nullptr;
    if (a[3] && !arg_bool(sig, 3, a[3], allow)) return nullptr;
    // Both names are checked before anything is allocated, so a rejected typ or schema leaves no
    // half-built object.
    if (typ != "rt" && typ != "safe" && typ != "full")
        return raise_message(ExcClass::YamlType, "Invalid YAML type: '" + std::string(typ) + "'. Valid types: rt, safe, full");
    if (schema != "core" && schema != "json" && schema != "failsafe" && schema != "yaml1.1")
        return raise_message(ExcClass::YamlType,
                             "Invalid schema: '" + std::string(schema) + "'. Valid schemas: core, yaml1.1, failsafe, json");
    // The instance owns the two strings until yaml_dealloc deletes them.
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    YamlObject* y = as_yaml(self);
    y->typ = new std::string(typ);
    y->schema = new std::string(schema);
    y->max_depth = max_depth;
    y->allow_duplicate_keys = allow;
    return self;
}

void yaml_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    delete as_yaml(self)->typ;
    delete as_yaml(self)->schema;
    tp->tp_free(self);
    // A heap-type instance holds a reference to its type, dropped only after the memory is freed.
    Py_DECREF(tp);
}

// If check_schema gives nothing for the stored name, a YamlType error is raised and no LoadArgs
// are filled.
bool settings(PyObject* self, bool merges_from_typ, LoadArgs& la) {
    YamlObject* y = as_yaml(self);
    auto schema = check_schema(*y->schema);
    if (!schema) {
        raise_message(ExcClass::YamlType, unsupported_schema_message(*y->schema));
        return false;
    }
    la.schema = *schema;
    la.options.max_depth = y->max_depth;
    la.options.allow_duplicate_keys = y->allow_duplicate_keys;
    // With merges_from_typ, merge keys are resolved for every typ except "safe"; without it they
    // are always resolved. Example: on YAML(typ="safe"), parse does not resolve merges, but
    // safe_load (which passes false) does.
    la.options.resolve_merges = merges_from_typ ? *y->typ != "safe" : true;
    return true;
}

const char* const kYamlNames[] = {"yaml"};
const char* const kPathNames[] = {"path"};

PyObject* call_load(PyObject* self, const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    bool str_only, bool merges_from_typ, bool tags, LoadMode mode) {
    const Signature sig{name, kYamlNames, 1, 1};
    PyObject* a[1];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    // Only parse accepts non-str input. For the other methods, arg_str is called here just to
    // raise its usual wrong-type error.
    if (str_only && !PyUnicode_Check(a[0])) {
        std::string_view unused;
        arg_str(sig, 0, a[0], unused);  // raises the wrong-type TypeError
        return nullptr;
    }
    LoadArgs la;
    if (!settings(self, merges_from_typ, la)) return nullptr;
    // Only parse passes true; parse_file never sets this field.
    la.run_tag_handlers = tags;
    return load_entry(a[0], la, mode);
}

// Flags in order: str_only, merges_from_typ, tags, then the LoadMode.
PyObject* m_parse(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_load(self, "parse", args, nargs, kwnames, false, true, true, LoadMode::Document);
}
PyObject* m_parse_all_docs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_load(self, "parse_all_docs", args, nargs, kwnames, true, true, false, LoadMode::Documents);
}
PyObject* m_safe_load(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_load(self, "safe_load", args, nargs, kwnames, true, false, false, LoadMode::Value);
}
PyObject* m_safe_loads(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return call_load(self, "safe_loads", args, nargs, kwnames, true, false, false, LoadMode::AllValues);
}
PyObject* m_parse_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const Signature sig{"parse_file", kPathNames, 1, 1};
    PyObject* a[1];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view path;
    if (!arg_str(sig, 0, a[0], path)) return nullptr;
    LoadArgs la;
    if (!settings(self, true, la)) return nullptr;
    return load_file_entry(path, la);
}


// The cast passes through a plain function pointer rather than going directly between incompatible
// function types. The "\n--\n\n" suffix makes the docstring a text signature with an empty body.
#define YAML_METHOD(name, fn, sig) \
    {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn)), METH_FASTCALL | METH_KEYWORDS, sig "\n--\n\n"}

PyMethodDef kMethods[] = {
    YAML_METHOD("parse", m_parse, "parse($self, /, yaml)"),
    YAML_METHOD("safe_load", m_safe_load, "safe_load($self, /, yaml)"),
    YAML_METHOD("safe_loads", m_safe_loads, "safe_loads($self, /, yaml)"),
    YAML_METHOD("parse_file", m_parse_file, "parse_file($self, /, path)"),
    YAML_METHOD("parse_all_docs", m_parse_all_docs, "parse_all_docs($self, /, yaml)"),
    {"load_stream", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(yaml_load_stream)),
     METH_FASTCALL | METH_KEYWORDS,
     "load_stream($self, /, file_obj)\n--\n\n惰性事件迭代器：从 file_obj（read() 返回 str 或 bytes）增量读取。"},
    {"load_stream_file", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(yaml_load_stream_file)),
     METH_FASTCALL | METH_KEYWORDS,
     "load_stream_file($self, /, path)\n--\n\n惰性事件迭代器：通过原生文件句柄从文件路径增量读取，读取期间不持有 GIL。"},
    {"dump_stream", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(yaml_dump_stream)),
     METH_FASTCALL | METH_KEYWORDS,
     "dump_stream($self, /, file_obj, iterable, explicit_start=False, explicit_end=False, sort_keys=False)\n--\n\n"
     "流式写：逐文档序列化到 file_obj（write(str)），常量内存。"},
    {"dump_file", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(yaml_dump_file)),
     METH_FASTCALL | METH_KEYWORDS,
     "dump_file($self, /, path, iterable, explicit_start=False, explicit_end=False, sort_keys=False)\n--\n\n"
     "流式写：通过原生文件句柄逐文档序列化到 path，写入期间不持有 GIL。"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(yaml_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(yaml_dealloc)},
    {Py_tp_methods, kMethods},
    {Py_tp_doc, const_cast<char*>("YAML(typ=\"rt\", schema=\"core\", max_depth=1000, allow_duplicate_keys=False)\n--\n\n")},
    {0, nullptr},
};

// Instances are not GC-tracked because they hold no Python references; the immutable flag blocks
// setting attributes on the class.
PyType_Spec kSpec = {"tessel_yaml.YAML", sizeof(YamlObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

PyType_Spec* yaml_type_spec() { return &kSpec; }

}  // namespace tessel::py
