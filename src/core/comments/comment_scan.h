// Finds comments in raw YAML text with a line scanner (the event parser reports none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tessel {

struct CommentRecord {
    std::string_view text;  // after the '#', trimmed of Unicode white space; points into the scanned text
    uint64_t line;          // 0-based
    uint64_t column;        // byte offset of the '#' within its line
    bool standalone;        // nothing but white space before the '#'
};

// At most one record per line: the first '#' outside single- and double-quoted runs.
std::vector<CommentRecord> scan_comments(std::string_view text);

}  // namespace tessel
