// Owned Python references that release themselves.
#pragma once

#include "python/py.h"

namespace tessel::py {

// Holds one strong reference or none: copying adds a reference, moving hands it over, and
// destruction drops it.
class Ref {
public:
    Ref() = default;
    // Takes over the reference it is given, so pass only new references here; use borrow() for
    // borrowed ones.
    explicit Ref(PyObject* owned) : p_(owned) {}
    static Ref borrow(PyObject* borrowed) {
        Py_XINCREF(borrowed);
        return Ref(borrowed);
    }
    Ref(const Ref& other) : p_(other.p_) { Py_XINCREF(p_); }
    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    // The by-value parameter plus swap serves both copy and move assignment; the old pointer
    // leaves with `other` and is released by its destructor.
    Ref& operator=(Ref other) noexcept {
        PyObject* t = p_;
        p_ = other.p_;
        other.p_ = t;
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const { return p_; }
    // The caller becomes the owner and must release it.
    PyObject* release() {
        PyObject* t = p_;
        p_ = nullptr;
        return t;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

// Releases the interpreter (the GIL on a lock-based build) for the scope.
class Detach {
public:
    // No Python API may be used while this lives, and it must end on the thread that made it.
    Detach() : state_(PyEval_SaveThread()) {}
    ~Detach() { PyEval_RestoreThread(state_); }
    Detach(const Detach&) = delete;
    Detach& operator=(const Detach&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace tessel::py
