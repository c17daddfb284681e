// Byte offsets at which the lines of a text start: 0, then one past every '\n'.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tessel {

class LineIndex {
public:
    LineIndex() = default;
    explicit LineIndex(std::string_view text);
    size_t line_count() const { return starts_.size(); }
    uint64_t line_start(size_t line) const { return starts_[line]; }
    // The 0-based line holding byte `offset`.
    size_t line_of(uint64_t offset) const;
    const std::vector<uint64_t>& starts() const { return starts_; }

private:
    std::vector<uint64_t> starts_;
};

}  // namespace tessel
