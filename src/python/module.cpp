// Module definition: multi-phase initialisation, the exception classes, the
// classes and the module-level functions, added in a fixed order.
#include "python/errors.h"
#include "python/functions.h"
#include "python/types.h"

namespace tessel::py {
namespace {

constexpr int kFlags = METH_FASTCALL | METH_KEYWORDS;
// Each entry is cast to PyCFunction through a no-argument function pointer to fit the fastcall
// signature. Its docstring is the signature followed by "\n--\n\n", the marker the interpreter
// uses to expose that first line as __text_signature__.
#define TESSEL_DEF(name, sig) {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn_##name)), kFlags, sig "\n--\n\n"}

// Both tables end with an all-null entry, which add_functions treats as the end. The split into
// two tables lets module_exec add StreamIterator between them.
PyMethodDef kFunctionsBeforeStream[] = {
    TESSEL_DEF(parse, "parse(yaml, resolve_merges=True, schema=\"core\", max_depth=1000, allow_duplicate_keys=False)"),
    TESSEL_DEF(parse_file, "parse_file(path, schema=\"core\", max_depth=1000, allow_duplicate_keys=False)"),
    TESSEL_DEF(parse_all_docs, "parse_all_docs(yaml, resolve_merges=True, schema=\"core\", max_depth=1000, allow_duplicate_keys=False)"),
    TESSEL_DEF(safe_load, "safe_load(yaml, schema=\"core\", max_depth=1000, allow_duplicate_keys=False)"),
    TESSEL_DEF(safe_loads, "safe_loads(yaml, schema=\"core\", max_depth=1000, allow_duplicate_keys=False)"),
    TESSEL_DEF(parse_stream, "parse_stream(yaml, on_event=None)"),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef kFunctionsAfterStream[] = {
    TESSEL_DEF(safe_dump, "safe_dump(data)"),
    TESSEL_DEF(from_dict, "from_dict(data)"),
    TESSEL_DEF(from_json, "from_json(json_str)"),
    TESSEL_DEF(dump_file, "dump_file(data, path)"),
    TESSEL_DEF(read_markdown, "read_markdown(path, schema=\"core\")"),
    TESSEL_DEF(read_markdown_str, "read_markdown_str(content, schema=\"core\")"),
    TESSEL_DEF(set_language, "set_language(lang)"),
    TESSEL_DEF(get_language, "get_language()"),
    TESSEL_DEF(list_languages, "list_languages()"),
    TESSEL_DEF(detect_language, "detect_language()"),
    TESSEL_DEF(negotiate_language, "negotiate_language(user_locales, default=\"en\")"),
    TESSEL_DEF(register_tag, "register_tag(name, handler, priority=0)"),
    TESSEL_DEF(clear_tag_handlers, "clear_tag_handlers()"),
    TESSEL_DEF(remove_tag, "remove_tag(name)"),
    {nullptr, nullptr, 0, nullptr},
};

// Each function is built with the module as self and the module's name as __module__, then added
// under ml_name. PyModule_AddObjectRef takes its own reference, so fn's is dropped afterwards. On
// failure, the name and any half-made function are released and -1 is returned; functions already
// added stay on the module.
int add_functions(PyObject* module, PyMethodDef* defs) {
    PyObject* name = PyModule_GetNameObject(module);
    if (!name) return -1;
    for (PyMethodDef* d = defs; d->ml_name; ++d) {
        PyObject* fn = PyCFunction_NewEx(d, module, name);
        if (!fn || PyModule_AddObjectRef(module, d->ml_name, fn) < 0) {
            Py_XDECREF(fn);
            Py_DECREF(name);
            return -1;
        }
        Py_DECREF(fn);
    }
    Py_DECREF(name);
    return 0;
}

// A null type gives -1 without touching the module; otherwise PyModule_AddType adds it under the
// part of its name after the last dot.
int add_type(PyObject* module, PyTypeObject* type) {
    if (!type) return -1;
    return PyModule_AddType(module, type);
}

// Runs as the Py_mod_exec slot. The exception classes and types are built first, then added in a
// fixed order: each ExcClass from 0 up to Count, the two classes, the first function table, the
// stream iterator type and the second table. The first -1 stops it and the import fails.
int module_exec(PyObject* module) {
    if (!init_exception_classes() || !init_types()) return -1;
    for (int i = 0; i < static_cast<int>(ExcClass::Count); ++i) {
        auto cls = static_cast<ExcClass>(i);
        if (PyModule_AddObjectRef(module, exception_name(cls), exception_class(cls)) < 0) return -1;
    }
    if (add_type(module, yaml_type()) < 0) return -1;
    if (add_type(module, document_type()) < 0) return -1;
    if (add_functions(module, kFunctionsBeforeStream) < 0) return -1;
    if (add_type(module, stream_iterator_type()) < 0) return -1;
    if (add_functions(module, kFunctionsAfterStream) < 0) return -1;
    return 0;
}

// Besides exec, the slots declare, where the headers define them, that the module does not support
// several interpreters and does not need the GIL; the #ifdef guards keep older headers building.
PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_multiple_interpreters
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

// An m_size of 0 means no per-module state, and the method table is null because module_exec adds
// the functions.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "tessel_yaml",
    "A Python module implemented in C++.\n\n"
    "tessel-yaml: high-performance YAML parsing with perfect round-trip support.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace tessel::py

// Returning the definition from PyModuleDef_Init selects multi-phase initialisation, so
// module_exec runs on the module object the interpreter creates.
PyMODINIT_FUNC PyInit_tessel_yaml(void) { return PyModuleDef_Init(&tessel::py::kModule); }
