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

struct HashScan {
    size_t hash;      // offset of the '#', or std::string_view::npos
    bool open_quote;  // the line ends inside a quoted run
};

// Finds the first '#' outside single- and double-quoted runs of one line (the
// quote state starts fresh; a backslash escapes inside double quotes). With
// `after_blank`, only a '#' that opens the line or follows a space or tab counts.
HashScan scan_for_hash(std::string_view line, bool after_blank = false);

// At most one record per line: the first '#' outside single- and double-quoted runs.
std::vector<CommentRecord> scan_comments(std::string_view text);

}  // namespace tessel
