#include "core/load/layout_proof.h"

#include <algorithm>
#include <cstring>

namespace tessel {

namespace {
// Whether `c` occurs in [from, to): most ranges asked about are a few bytes long,
// where a plain loop beats a call.
bool holds(std::string_view text, uint64_t from, uint64_t to, char c) {
    if (to - from <= 32) {
        for (uint64_t i = from; i < to; ++i)
            if (text[i] == c) return true;
        return false;
    }
    return std::memchr(text.data() + from, c, to - from) != nullptr;
}
}  // namespace

bool explicit_key_indicator(std::string_view text, uint64_t from, uint64_t to) {
    to = std::min<uint64_t>(to, text.size());
    if (from >= to || !holds(text, from, to, '?')) return false;
    for (uint64_t i = from; i < to; ++i) {
        if (text[i] == '?') return true;
        if (text[i] == '#') {
            size_t nl = text.find('\n', i);
            if (nl == std::string_view::npos || nl >= to) return false;
            i = nl;
        }
    }
    return false;
}

bool continues_deeper(std::string_view text, uint64_t start, uint64_t end, uint64_t indent) {
    end = std::min<uint64_t>(end, text.size());
    if (start + 1 >= end || !holds(text, start, end - 1, '\n')) return true;
    const char* base = text.data();
    for (uint64_t from = start; from + 1 < end;) {
        const void* hit = std::memchr(base + from, '\n', end - 1 - from);
        if (!hit) break;
        uint64_t nl = static_cast<uint64_t>(static_cast<const char*>(hit) - base);
        from = nl + 1;
        uint64_t i = nl + 1, width = 0;
        while (i + width < text.size() && text[i + width] == ' ') ++width;
        uint64_t j = i + width;
        while (j < text.size() && text[j] == '\t') ++j;
        bool blank = j >= text.size() || text[j] == '\n';
        if (!blank && width <= indent) return false;
    }
    return true;
}

bool LayoutProof::locate(uint64_t x, uint64_t column, uint64_t& line_start) {
    if (x < last_ || x > text_.size()) return false;
    // The parser's column counts code points since its last line break, so it
    // is at most the byte distance from the last line feed; a line feed just
    // before `x - column` makes the two equal. Otherwise the bytes since the
    // previous located offset are searched, which stays linear over a document.
    if (column != kNoColumn && column <= x && (x == column || text_[x - column - 1] == '\n')) {
        line_start = x - column;
    } else {
        const void* nl = memrchr(text_.data() + last_, '\n', x - last_);
        line_start = nl ? static_cast<uint64_t>(static_cast<const char*>(nl) - text_.data()) + 1 : last_line_;
    }
    last_ = x;
    last_line_ = line_start;
    return true;
}

void LayoutProof::child_start(Level& parent, Role role, uint64_t start, uint64_t column, bool alias,
                              bool properties, bool block_collection, uint64_t gap_from) {
    if (!proven_ || !parent.checked) return;
    uint64_t n = parent.indent;
    uint64_t ls = 0;
    switch (role) {
        case Role::Item:
            if (alias || !locate(start, column, ls) || !item_dash_at(text_, ls + n)) break;
            return;
        case Role::Key:
            if (alias || !locate(start, column, ls) || start != ls + n) break;
            if (explicit_key_indicator(text_, gap_from, start)) break;
            parent.key_line = ls;
            return;
        case Role::Value:
            // Block collections are checked through their own children; aliases have no place in the text.
            if (block_collection || alias) return;
            if (!locate(start, column, ls) || !value_in_place(start, ls, parent.key_line, n, properties)) break;
            return;
    }
    proven_ = false;
}

}  // namespace tessel
