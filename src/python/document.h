// The YamlDocument class.
#pragma once

#include <atomic>
#include <memory>

#include "core/tree/document.h"
#include "python/py.h"

namespace tessel::py {

struct DocumentObject {
    PyObject_HEAD
    DocumentRecord* record;
    // 0: free; n > 0: n shared readers; -1: one exclusive user.
    std::atomic<int64_t> borrow;
};

// A new YamlDocument owning `record`; nullptr with an exception set on failure.
PyObject* new_document(std::unique_ptr<DocumentRecord> record);
PyType_Spec* document_type_spec();
void set_document_type(PyTypeObject* type);

// Borrow guards: acquire() fails with the "Already ... borrowed" RuntimeError.
class SharedBorrow {
public:
    explicit SharedBorrow(DocumentObject* doc) : doc_(doc) {}
    ~SharedBorrow();
    bool acquire();

private:
    DocumentObject* doc_;
    bool held_ = false;
};

class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(DocumentObject* doc) : doc_(doc) {}
    ~ExclusiveBorrow();
    bool acquire();

private:
    DocumentObject* doc_;
    bool held_ = false;
};

}  // namespace tessel::py
