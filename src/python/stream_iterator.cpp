/*
 * Gives Python an iterator over events collected in advance: each object owns its event list, a
 * cursor and a borrow flag, all on the C++ heap. __next__ builds the dict for the event at the
 * cursor and advances. The flag makes a __next__ that overlaps another use of the same iterator
 * fail with RuntimeError instead of racing on the cursor. Instances come only from
 * new_stream_iterator, because the type forbids instantiation from Python.
 */
#include "python/stream_iterator.h"

#include <new>

#include "python/stream_events.h"
#include "python/types.h"

namespace tessel::py {

namespace {

struct StreamIteratorObject {
    PyObject_HEAD
    EventList* events;
    size_t cursor;
    BorrowFlag* borrow;
};

StreamIteratorObject* as_iter(PyObject* self) { return reinterpret_cast<StreamIteratorObject*>(self); }

// Instances of a heap type hold a reference to it, which is dropped after the memory is freed.
void iter_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    delete as_iter(self)->events;
    delete as_iter(self)->borrow;
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyObject* iter_iter(PyObject* self) {
    SharedUse use(*as_iter(self)->borrow);
    if (!use.acquire()) return nullptr;
    return Py_NewRef(self);
}

// Returning null with no exception set means StopIteration. The cursor moves only when the dict
// was built, so after a failed conversion the next call retries the same event.
PyObject* iter_next(PyObject* self) {
    StreamIteratorObject* it = as_iter(self);
    ExclusiveUse use(*it->borrow);
    if (!use.acquire()) return nullptr;
    if (it->cursor >= it->events->size()) return nullptr;  // exhausted, now and on every later call
    PyObject* dict = event_dict((*it->events)[it->cursor]);
    if (dict) ++it->cursor;
    return dict;
}

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(iter_dealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(iter_iter)},
    {Py_tp_iternext, reinterpret_cast<void*>(iter_next)},
    {0, nullptr},
};

PyType_Spec kSpec = {"tessel_yaml.StreamIterator", sizeof(StreamIteratorObject), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, kSlots};

}  // namespace

PyType_Spec* stream_iterator_type_spec() { return &kSpec; }

PyObject* new_stream_iterator(EventList&& events) {
    PyTypeObject* type = stream_iterator_type();
    auto* held = new (std::nothrow) EventList(std::move(events));
    auto* borrow = new (std::nothrow) BorrowFlag();
    if (!held || !borrow) {
        delete held;
        delete borrow;
        return PyErr_NoMemory();
    }
    // Until tp_alloc succeeds no object owns the list or the flag, so they are freed here on
    // failure.
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) {
        delete held;
        delete borrow;
        return nullptr;
    }
    StreamIteratorObject* it = as_iter(self);
    it->events = held;
    it->cursor = 0;
    it->borrow = borrow;
    return self;
}

}  // namespace tessel::py
