// Line scanner for comments.
//
// Lines end at '\n' (a '\r' just before it is not part of the line). On each
// line, quoted runs are tracked from the line start: a quote opens a run when
// outside any run and closes a run of its own kind; inside a double-quoted run a
// backslash escapes the next byte. The first '#' outside any run is a comment.
//
// Most lines hold no '#', so the scanner jumps from '#' to '#' with memchr and
// only walks the lines that contain one; newlines in between are counted, not
// walked one line at a time.
#include "core/comments/comment_scan.h"

#include <algorithm>
#include <cstring>

#include "core/text/whitespace.h"

namespace tessel {

HashScan scan_for_hash(std::string_view line, bool after_blank) {
    enum class Run : uint8_t { None, Single, Double };
    Run run = Run::None;
    const size_t n = line.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = line[i];
        switch (run) {
            case Run::None:
                if (c == '#' && (!after_blank || i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
                    return HashScan{i, false};
                if (c == '\'') run = Run::Single;
                else if (c == '"') run = Run::Double;
                break;
            case Run::Single:
                if (c == '\'') run = Run::None;
                break;
            case Run::Double:
                if (c == '\\') ++i;
                else if (c == '"') run = Run::None;
                break;
        }
    }
    return HashScan{std::string_view::npos, run != Run::None};
}

namespace {

// Offset of the first '#' outside quoted runs in `line`, or npos.
size_t first_unquoted_hash(std::string_view line) { return scan_for_hash(line).hash; }

}  // namespace

std::vector<CommentRecord> scan_comments(std::string_view text) {
    std::vector<CommentRecord> records;
    const char* const base = text.data();
    const size_t n = text.size();

    uint64_t line = 0;      // line number of `pos`
    size_t pos = 0;         // always the start of a line
    while (pos < n) {
        const void* found = std::memchr(base + pos, '#', n - pos);
        if (found == nullptr) break;
        const size_t hash = static_cast<size_t>(static_cast<const char*>(found) - base);

        // Move to the line holding this '#'.
        const uint64_t newlines = static_cast<uint64_t>(std::count(base + pos, base + hash, '\n'));
        size_t line_start = pos;
        if (newlines != 0) {
            line += newlines;
            line_start = hash;
            while (base[line_start - 1] != '\n') --line_start;
        }
        const void* newline = std::memchr(base + hash, '\n', n - hash);
        const size_t line_end = newline ? static_cast<size_t>(static_cast<const char*>(newline) - base) : n;
        size_t content_end = line_end;
        if (newline != nullptr && content_end > line_start && base[content_end - 1] == '\r') --content_end;

        const std::string_view content(base + line_start, content_end - line_start);
        const size_t column = first_unquoted_hash(content);
        if (column != std::string_view::npos) {
            CommentRecord record;
            record.text = trim_unicode_space(content.substr(column + 1));
            record.line = line;
            record.column = column;
            record.standalone = trim_unicode_space(content.substr(0, column)).empty();
            records.push_back(record);
        }

        if (newline == nullptr) break;
        pos = line_end + 1;
        ++line;
    }
    return records;
}

}  // namespace tessel
