#include "python/document.h"

#include <new>

#include "python/errors.h"
#include "python/ref.h"
#include "python/to_python.h"

namespace tessel::py {

SharedBorrow::~SharedBorrow() {
    if (held_) doc_->borrow.fetch_sub(1, std::memory_order_release);
}

bool SharedBorrow::acquire() {
    int64_t cur = doc_->borrow.load(std::memory_order_relaxed);
    do {
        if (cur < 0) {
            PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
            return false;
        }
    } while (!doc_->borrow.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire, std::memory_order_relaxed));
    held_ = true;
    return true;
}

ExclusiveBorrow::~ExclusiveBorrow() {
    if (held_) doc_->borrow.store(0, std::memory_order_release);
}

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

PyTypeObject* g_document_type = nullptr;

DocumentObject* as_doc(PyObject* self) { return reinterpret_cast<DocumentObject*>(self); }

void doc_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    delete as_doc(self)->record;
    as_doc(self)->record = nullptr;
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyObject* doc_new(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "cannot create 'tessel_yaml.YamlDocument' instances");
    return nullptr;
}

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

PyObject* doc_source(PyObject* self, PyObject*) {
    DocumentObject* doc = as_doc(self);
    ExclusiveBorrow borrow(doc);
    if (!borrow.acquire()) return nullptr;
    const auto& src = doc->record->source;
    if (!src) return PyUnicode_FromStringAndSize("", 0);
    return text_to_str(*src);
}

PyMethodDef kMethods[] = {
    {"to_dict", doc_to_dict, METH_NOARGS, nullptr},
    {"root_type", doc_root_type, METH_NOARGS, nullptr},
    {"version", doc_version, METH_NOARGS, nullptr},
    {"source", doc_source, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(doc_dealloc)},
    {Py_tp_new, reinterpret_cast<void*>(doc_new)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "tessel_yaml.YamlDocument",
    sizeof(DocumentObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    kSlots,
};

}  // namespace

PyType_Spec* document_type_spec() { return &kSpec; }

void set_document_type(PyTypeObject* type) { g_document_type = type; }

PyObject* new_document(std::unique_ptr<DocumentRecord> record) {
    PyObject* obj = g_document_type->tp_alloc(g_document_type, 0);
    if (!obj) return nullptr;
    DocumentObject* doc = as_doc(obj);
    new (&doc->borrow) std::atomic<int64_t>(0);
    doc->record = record.release();
    return obj;
}

}  // namespace tessel::py
