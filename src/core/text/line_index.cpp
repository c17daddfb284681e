#include "core/text/line_index.h"

#include <algorithm>
#include <cstring>

namespace tessel {

LineIndex::LineIndex(std::string_view text) {
    starts_.reserve(text.size() / 32 + 1);
    starts_.push_back(0);
    const char* base = text.data();
    const char* p = base;
    const char* end = base + text.size();
    while (p < end) {
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (!nl) break;
        p = static_cast<const char*>(nl) + 1;
        starts_.push_back(static_cast<uint64_t>(p - base));
    }
}

size_t LineIndex::line_of(uint64_t offset) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<size_t>(it - starts_.begin()) - 1;
}

}  // namespace tessel
