// Whole-line regions of the base text that an edit rewrites.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/line_index.h"
#include "core/tree/node.h"

namespace tessel {

class LineMath {
public:
    LineMath(const LineIndex& lines, std::string_view text) : lines_(lines), text_(text) {}
    size_t line_of(uint64_t o) const { return lines_.line_of(o); }
    uint64_t line_start(uint64_t o) const { return lines_.line_start(line_of(o)); }
    uint64_t next_line_start(uint64_t o) const;
    // Start of the line after the one holding the last byte of [s, e) (ranges
    // of block scalars end after their final line break).
    uint64_t line_after(uint64_t s, uint64_t e) const { return next_line_start(e > s ? e - 1 : e); }
    uint64_t indent_at(uint64_t o) const;
    // Start of the run of full-line comments directly above the line starting at `s`, or `s`.
    uint64_t extend_over_comments(uint64_t s) const;
    // Column of the "- " that introduces the item starting at `s`, or the line's indentation.
    uint64_t item_column(uint64_t s) const;
    // Column of `s` within its line.
    uint64_t column(uint64_t s) const { return s <= text_.size() ? s - line_start(s) : 0; }
    // Whether the line holding `s` has only spaces before `column`.
    bool plain_prefix(uint64_t s, uint64_t column) const;
    // Rendered lines placed at `column` keep what stood before that column on the
    // line of `s` (an enclosing item's "- "); false when they cannot be placed so.
    bool keep_prefix(uint64_t s, uint64_t column, std::string& rendered) const;
    std::string_view text() const { return text_; }

private:
    const LineIndex& lines_;
    std::string_view text_;
};

struct EntrySpan {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t indent = 0;
    uint64_t after = 0;  // start of the line after the entry's last line
};
EntrySpan entry_span(const LineMath& m, const Node& key, const Node& value);

// Every node on the chain is a scalar, null or block collection with a range,
// and the last node's children all have ranges.
bool spliceable_chain(const std::vector<Node*>& chain);
// Whether `node` and its last child, that child's last child and so on all
// came from the base text. Text inserted after a node lands where an earlier
// insertion at the end of one of those would, in an order the two cannot settle.
bool ends_in_base_text(const Node& node);
// Whether a sequence item has a place in the base text that locates its dash:
// an empty item's range is a point that may sit on its own dash, so the column
// found for it may be an enclosing item's.
inline bool item_placed(const Node& item) { return item.has_range && item.end() != item.start; }

struct CompactItem {
    bool found = false;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t indent = 0;
    size_t position = 0;
};
// A block mapping inside a sequence whose pairs are all written inline ("- a: 1\n  b: 2").
bool is_compact_mapping(const Node& n);
CompactItem find_compact_item(const LineMath& m, const std::vector<Node*>& chain);

}  // namespace tessel
