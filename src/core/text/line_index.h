// Byte offsets at which the lines of a text start: 0, then one past every '\n'.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace tessel {

class LineIndex {
public:
    LineIndex() : LineIndex(std::string_view()) {}
    // `saw_carriage_return`, when given, tells whether the text holds a '\r' byte.
    explicit LineIndex(std::string_view text, bool* saw_carriage_return = nullptr);
    size_t line_count() const { return count_; }
    uint64_t line_start(size_t line) const { return starts_[line]; }
    // The 0-based line holding byte `offset`.
    size_t line_of(uint64_t offset) const;

private:
    void grow();

    // Filled by a scan that writes without a check per line, so it is a plain
    // buffer rather than a vector (whose unused capacity may not be written).
    std::unique_ptr<uint64_t[]> starts_;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

}  // namespace tessel
