// Event dicts shared by parse_stream, StreamIterator and YamlStream, and the
// borrow flag the two streaming classes guard themselves with.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/stream/stream_event.h"
#include "python/py.h"

namespace tessel::py {

// A new dict with the keys "line", "column", "type", "value", "style",
// "anchor", "tag" in that order; nullptr with an exception on failure.
PyObject* event_dict(const StreamEventView& ev);

// The truth of an on_event result: only True, False and numpy booleans
// convert; -1 with a TypeError for anything else.
int event_callback_truth(PyObject* result);

// 0: free; n > 0: n shared users; -1: one exclusive user. A conflicting use
// fails at once with RuntimeError instead of waiting.
class BorrowFlag {
public:
    bool acquire_shared();     // "Already mutably borrowed" on conflict
    void release_shared() { state_.fetch_sub(1, std::memory_order_release); }
    bool acquire_exclusive();  // "Already borrowed" on conflict
    void release_exclusive() { state_.store(0, std::memory_order_release); }

private:
    std::atomic<int64_t> state_{0};
};

class SharedUse {
public:
    explicit SharedUse(BorrowFlag& flag) : flag_(flag) {}
    ~SharedUse() {
        if (held_) flag_.release_shared();
    }
    bool acquire() { return held_ = flag_.acquire_shared(); }
    SharedUse(const SharedUse&) = delete;
    SharedUse& operator=(const SharedUse&) = delete;

private:
    BorrowFlag& flag_;
    bool held_ = false;
};

class ExclusiveUse {
public:
    explicit ExclusiveUse(BorrowFlag& flag) : flag_(flag) {}
    ~ExclusiveUse() { release(); }
    bool acquire() { return held_ = flag_.acquire_exclusive(); }
    void release() {
        if (held_) flag_.release_exclusive();
        held_ = false;
    }
    ExclusiveUse(const ExclusiveUse&) = delete;
    ExclusiveUse& operator=(const ExclusiveUse&) = delete;

private:
    BorrowFlag& flag_;
    bool held_ = false;
};

}  // namespace tessel::py
