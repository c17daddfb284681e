/*
 * Gives event kinds and styles their output names and maps scalar styles onto event styles. Also
 * finds a block scalar's header indicator in the text before its content, and formats parse error
 * messages and byte lists.
 */
#include "core/stream/event_text.h"

#include "core/comments/comment_scan.h"

#include <array>

namespace tessel {

std::string_view event_kind_name(StreamEventKind kind) {
    // Indexed by enum value, so the order must match StreamEventKind exactly.
    static constexpr std::array<std::string_view, kStreamEventKindCount> kNames = {
        "stream_start", "stream_end",    "document_start", "document_end", "scalar", "mapping_start",
        "mapping_end",  "sequence_start", "sequence_end",  "alias",        "comment",
    };
    return kNames[static_cast<size_t>(kind)];
}

std::string_view event_style_name(StreamEventStyle style) {
    static constexpr std::array<std::string_view, kStreamEventStyleCount> kNames = {
        "", "plain", "single_quoted", "double_quoted", "literal", "folded", "standalone", "inline",
    };
    return kNames[static_cast<size_t>(style)];
}

StreamEventStyle event_style_of(ScalarStyle style) {
    switch (style) {
        case ScalarStyle::SingleQuoted: return StreamEventStyle::SingleQuoted;
        case ScalarStyle::DoubleQuoted: return StreamEventStyle::DoubleQuoted;
        case ScalarStyle::Literal: return StreamEventStyle::Literal;
        case ScalarStyle::Folded: return StreamEventStyle::Folded;
        // Plain and every other style fall back to Plain.
        default: return StreamEventStyle::Plain;
    }
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A header is '|' or '>' plus at most two of '+', '-' or 1-9: "|2-" passes, while "|0" and "|+2+"
// do not.
bool is_header(std::string_view word) {
    if (word.empty() || word.size() > 3 || (word[0] != '|' && word[0] != '>')) return false;
    for (size_t i = 1; i < word.size(); ++i) {
        char c = word[i];
        if (c != '+' && c != '-' && (c < '1' || c > '9')) return false;
    }
    return true;
}

// Length of `line` before its comment: the first '#' outside quoted runs that
// opens the line or follows a blank.
size_t before_comment(std::string_view line) {
    // The true argument is passed through to scan_for_hash unchanged.
    size_t hash = scan_for_hash(line, true).hash;
    return hash == std::string_view::npos ? line.size() : hash;
}

}  // namespace

BlockIndicator find_block_indicator(std::string_view before) {
    BlockIndicator out;
    size_t end = before.size();
    // A trailing break, "\n", "\r\n" or "\r", means the content starts on the next line, so the
    // header is on the previous one.
    if (end && before[end - 1] == '\n') {
        --end;
        if (end && before[end - 1] == '\r') --end;
        out.previous_line = true;
    } else if (end && before[end - 1] == '\r') {
        --end;
        out.previous_line = true;
    }
    size_t begin = end;
    while (begin > 0 && before[begin - 1] != '\n' && before[begin - 1] != '\r') --begin;
    std::string_view line = before.substr(begin, end - begin);
    size_t stop = before_comment(line);
    while (stop > 0 && is_blank(line[stop - 1])) --stop;
    size_t word = stop;
    while (word > 0 && !is_blank(line[word - 1])) --word;
    if (!is_header(line.substr(word, stop - word))) {
        // The quote heuristic can misplace the comment: take the last header-like word.
        stop = line.size();
        bool found = false;
        while (stop > 0 && !found) {
            while (stop > 0 && is_blank(line[stop - 1])) --stop;
            word = stop;
            while (word > 0 && !is_blank(line[word - 1])) --word;
            found = is_header(line.substr(word, stop - word));
            if (!found) stop = word;
        }
        if (!found) return out;
    }
    out.found = true;
    // For "key: |\n", the line is "key: |", the word starts at 5, and back = 7 - 5 = 2, so offset
    // - back lands on the '|'.
    out.back = before.size() - (begin + word);
    return out;
}

std::string parse_error_text(std::string_view description, bool has_position, uint64_t char_index, uint64_t line,
                             uint64_t column) {
    std::string msg = "YAML parse error: ";
    msg += description;
    if (has_position) {
        // Line and column print one-based, while char_index prints as given.
        msg += " at byte " + std::to_string(char_index) + " line " + std::to_string(line + 1) + " column " +
               std::to_string(column + 1);
    }
    return msg;
}

// Decimal byte values, such as "[195, 40]" for the bytes 0xC3 0x28.
std::string byte_list(std::string_view bytes) {
    std::string out = "[";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    }
    out += "]";
    return out;
}

}  // namespace tessel
