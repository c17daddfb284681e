/*
 * Hands out memory by moving cursor_ forward toward limit_ inside blocks taken from malloc, and
 * opens a new block when a request does not fit; no block is freed until the destructor.
 */
#include "core/tree/arena.h"

#include <cstdlib>
#include <new>

namespace tessel {

namespace {
constexpr size_t kMaxBlock = size_t(1) << 22;  // 4 MiB; larger requests get their own block
}  // namespace

Arena::~Arena() {
    for (const Block& b : blocks_) std::free(b.data);
}

void* Arena::allocate(size_t bytes, size_t align) {
    // A zero-byte request still takes one byte, so each call returns a distinct address.
    if (bytes == 0) bytes = 1;
    uintptr_t at = reinterpret_cast<uintptr_t>(cursor_);
    // Bytes needed to round cursor_ up to align, which must be a power of two: an address ending
    // in 3 with align 16 gives pad 13.
    size_t pad = (align - (at & (align - 1))) & (align - 1);
    if (cursor_ == nullptr || static_cast<size_t>(limit_ - cursor_) < bytes + pad) {
        size_t size = next_block_;
        // Block sizes double from 4096 until they reach kMaxBlock, then stay there.
        if (next_block_ < kMaxBlock) next_block_ *= 2;
        if (size < bytes) size = bytes;
        char* data = static_cast<char*>(std::malloc(size));
        if (!data) throw std::bad_alloc();
        blocks_.push_back({data, size});
        reserved_ += size;
        // A dedicated block for one big request keeps the current block in use.
        if (size == bytes && cursor_ != nullptr && static_cast<size_t>(limit_ - cursor_) > 256) {
            return data;
        }
        cursor_ = data;
        limit_ = data + size;
        pad = 0;
    }
    cursor_ += pad;
    void* out = cursor_;
    cursor_ += bytes;
    return out;
}

std::string_view Arena::copy(std::string_view text) {
    if (text.empty()) return std::string_view();
    char* p = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return std::string_view(p, text.size());
}

}  // namespace tessel
