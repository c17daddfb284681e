/*
 * Builds the module's YAML, document and stream-iterator classes once per process and hands them
 * out through plain accessors. init_types does the creation under a once flag. If any step fails,
 * the flag is still spent, so that call returns false with the Python error set, and every later
 * call returns false with a RuntimeError instead of retrying. The accessors return whatever was
 * stored, which may be null unless init_types returned true.
 */
#include "python/types.h"

#include <mutex>

#include "python/document.h"
#include "python/stream_iterator.h"
#include "python/yaml_class.h"

namespace tessel::py {

namespace {

PyTypeObject* g_yaml = nullptr;
PyTypeObject* g_document = nullptr;
PyTypeObject* g_stream_iterator = nullptr;
std::once_flag g_once;
bool g_ok = false;

PyTypeObject* make(PyType_Spec* spec) { return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec)); }

}  // namespace

bool init_types() {
    std::call_once(g_once, [] {
        g_yaml = make(yaml_type_spec());
        if (!g_yaml) return;
        // The class carries a text signature but no docstring.
        if (PyDict_SetItemString(g_yaml->tp_dict, "__doc__", Py_None) < 0) return;
        PyType_Modified(g_yaml);
        g_document = make(document_type_spec());
        if (!g_document) return;
        // The document type is registered with its own module before the iterator type is made, so
        // a later failure can leave it set while init_types still returns false.
        set_document_type(g_document);
        g_stream_iterator = make(stream_iterator_type_spec());
        if (!g_stream_iterator) return;
        g_ok = true;
    });
    if (!g_ok && !PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "classes unavailable");
    return g_ok;
}

PyTypeObject* yaml_type() { return g_yaml; }
PyTypeObject* document_type() { return g_document; }
PyTypeObject* stream_iterator_type() { return g_stream_iterator; }

}  // namespace tessel::py
