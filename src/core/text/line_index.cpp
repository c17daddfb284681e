/*
 * Builds the table of line starts in one pass: with SSE2, sixteen bytes are compared with '\n' at
 * once and each set bit of the mask becomes a start, and the scalar loop handles what remains (or
 * everything without SSE2). The same pass notes whether any '\r' appears. line_of binary-searches
 * the sorted starts.
 */
#include "core/text/line_index.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel {

namespace {
constexpr size_t kChunk = 16;
}

LineIndex::LineIndex(std::string_view text, bool* saw_carriage_return) {
    // Room for one line per sixteen bytes plus one full chunk of line feeds.
    capacity_ = text.size() / 16 + 1 + kChunk;
    starts_.reset(new uint64_t[capacity_]);
    starts_[count_++] = 0;
    const char* base = text.data();
    size_t size = text.size();
    size_t i = 0;
    bool cr = false;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a mask of the line feeds, walked bit by bit.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr_byte = _mm_set1_epi8('\r');
    __m128i any_cr = _mm_setzero_si128();
    for (; i + kChunk <= size; i += kChunk) {
        // Checked once per chunk: up to sixteen starts are written below without a check, so
        // kChunk slots must be free.
        if (count_ + kChunk > capacity_) grow();
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        any_cr = _mm_or_si128(any_cr, _mm_cmpeq_epi8(chunk, cr_byte));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
        uint64_t* out = starts_.get() + count_;
        count_ += static_cast<size_t>(__builtin_popcount(mask));
        while (mask) {
            *out++ = i + static_cast<unsigned>(__builtin_ctz(mask)) + 1;
            mask &= mask - 1;
        }
    }
    cr = _mm_movemask_epi8(any_cr) != 0;
#endif
    for (; i < size; ++i) {
        if (base[i] == '\n') {
            if (count_ == capacity_) grow();
            starts_[count_++] = i + 1;
        }
        cr |= base[i] == '\r';
    }
    if (saw_carriage_return) *saw_carriage_return = cr;
}

void LineIndex::grow() {
    // Doubling plus kChunk always leaves at least kChunk free slots, which the SSE2 loop requires.
    size_t capacity = capacity_ * 2 + kChunk;
    std::unique_ptr<uint64_t[]> bigger(new uint64_t[capacity]);
    std::copy(starts_.get(), starts_.get() + count_, bigger.get());
    starts_ = std::move(bigger);
    capacity_ = capacity;
}

size_t LineIndex::line_of(uint64_t offset) const {
    const uint64_t* begin = starts_.get();
    // starts_[0] is 0, so upper_bound never returns begin; an offset equal to a start belongs to
    // the line that starts there.
    const uint64_t* it = std::upper_bound(begin, begin + count_, offset);
    return static_cast<size_t>(it - begin) - 1;
}

}  // namespace tessel
