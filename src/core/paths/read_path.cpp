/*
 * Turns a read path such as "$.a.b[-1]" into a flat list of key and index segments, then walks a
 * node tree along them. parse_read_path reports failure through ReadPath::ok and detail rather
 * than throwing. Its key segments are views into the path text, so that text must outlive the
 * result handed to follow_read_path. is_simple_key decides when a key can skip parsing altogether.
 */
#include "core/paths/read_path.h"

namespace tessel {

// A key that starts with '$' or contains '.' or '[' is read as a path; anything else, even one
// holding '*', is a plain key.
bool is_simple_key(std::string_view key) {
    return !(key.size() && key[0] == '$') && key.find('.') == std::string_view::npos &&
           key.find('[') == std::string_view::npos;
}

ReadPath parse_read_path(std::string_view path) {
    ReadPath out;
    // Every error leaves through here, so a failed result never carries the segments parsed before
    // the error.
    auto fail = [&](std::string detail) {
        out.ok = false;
        out.detail = std::move(detail);
        out.segments.clear();
        return out;
    };
    size_t i = 0;
    if (i < path.size() && path[i] == '$') ++i;
    // This check only looks at the start, after the optional '$'.
    if (path.substr(i, 2) == "..") return fail("wildcard-or-deep-scan");
    while (i < path.size()) {
        char c = path[i];
        if (c == '.') {
            ++i;
            continue;
        }
        if (c == '*') return fail("wildcard-or-deep-scan");
        if (c == '[') {
            size_t j = i + 1;
            std::string inside;
            bool negative = false;
            if (j < path.size() && path[j] == '-') {
                negative = true;
                inside.push_back('-');
                ++j;
            }
            uint64_t magnitude = 0;
            bool digits = false, overflow = false;
            while (j < path.size() && path[j] >= '0' && path[j] <= '9') {
                inside.push_back(path[j]);
                uint64_t d = static_cast<uint64_t>(path[j] - '0');
                if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
                else magnitude = magnitude * 10 + d;
                digits = true;
                ++j;
            }
            // Negative indices may reach 2^63 so that INT64_MIN fits, and positive ones stop at
            // 2^63 - 1. The detail holds the text read plus one offending character: "[1x]" gives
            // "invalid-index:1x", "[5" gives "invalid-index:5", and "[]" gives "invalid-index:".
            uint64_t limit = negative ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
            if (!digits || j >= path.size() || path[j] != ']' || overflow || magnitude > limit) {
                if (j < path.size() && path[j] != ']') inside.push_back(path[j]);
                return fail("invalid-index:" + inside);
            }
            ReadSegment seg;
            seg.is_index = true;
            // 0 - magnitude wraps in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN
            // after the cast.
            seg.index = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
            out.segments.push_back(seg);
            i = j + 1;
            continue;
        }
        if (c == '$') {  // '$' inside a path separates segments
            ++i;
            continue;
        }
        size_t j = i;
        while (j < path.size() && path[j] != '$' && path[j] != '*' && path[j] != '.' && path[j] != '[') ++j;
        ReadSegment seg;
        seg.key = path.substr(i, j - i);
        out.segments.push_back(seg);
        i = j;
    }
    return out;
}

const Node* follow_read_path(const Node& root, const std::vector<ReadSegment>& segments) {
    const Node* n = &root;
    for (const ReadSegment& seg : segments) {
        if (seg.is_index) {
            if (n->kind != NodeKind::Sequence) return nullptr;
            int64_t len = n->count;
            // Negative indices count from the end: with len 3, -1 selects 2, while -4 gives -1 and
            // misses.
            int64_t at = seg.index < 0 ? len + seg.index : seg.index;
            if (at < 0 || at >= len) return nullptr;
            n = &n->children[at];
        } else {
            if (n->kind != NodeKind::Mapping) return nullptr;
            ptrdiff_t at = find_key_text(*n, seg.key);
            if (at < 0) return nullptr;
            n = &n->value(static_cast<size_t>(at));
        }
    }
    return n;
}

}  // namespace tessel
