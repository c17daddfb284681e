/*
 * Maps tree nodes onto whole lines of the base text. LineMath answers line, column and indentation
 * questions over a LineIndex and the text it indexes. entry_span and find_compact_item turn node
 * ranges into line-aligned regions, and the predicates decide whether a chain of nodes can be
 * rewritten by splicing lines instead of re-emitting the tree.
 */
#include "core/edit/region.h"

#include <algorithm>

namespace tessel {

uint64_t LineMath::next_line_start(uint64_t o) const {
    size_t line = line_of(o);
    // The last line has no following line, so the text's end is returned.
    if (line + 1 < lines_.line_count()) return lines_.line_start(line + 1);
    return text_.size();
}

uint64_t LineMath::indent_at(uint64_t o) const {
    uint64_t i = line_start(o), n = 0;
    while (i + n < text_.size() && text_[i + n] == ' ') ++n;
    return n;
}

uint64_t LineMath::extend_over_comments(uint64_t s) const {
    uint64_t r = s;
    size_t line = line_of(s);
    while (line > 0) {
        uint64_t above = lines_.line_start(line - 1);
        uint64_t i = above;
        while (i < text_.size() && text_[i] == ' ') ++i;
        // A blank line, or a line of spaces running to the end of the text, stops the run, so
        // comments separated by a blank line are not taken.
        if (i >= text_.size() || text_[i] != '#') break;
        r = above;
        --line;
    }
    return r;
}

uint64_t LineMath::item_column(uint64_t s) const {
    if (s > text_.size()) return 0;
    uint64_t ls = line_start(s);
    uint64_t i = s;
    while (i > ls && text_[i - 1] == ' ') --i;
    // Spaces before s are skipped backwards; if a dash comes before them, s is an item's content
    // and the dash's column is returned. In "  - a", s at 'a' gives 2.
    if (i > ls && text_[i - 1] == '-') return i - 1 - ls;
    return indent_at(s);
}

bool LineMath::plain_prefix(uint64_t s, uint64_t column) const {
    uint64_t ls = line_start(s);
    for (uint64_t i = ls; i < ls + column && i < text_.size(); ++i)
        if (text_[i] != ' ') return false;
    return true;
}

bool LineMath::keep_prefix(uint64_t s, uint64_t column, std::string& rendered) const {
    if (plain_prefix(s, column)) return true;
    if (rendered.size() < column) return false;
    for (uint64_t i = 0; i < column; ++i)
        if (rendered[i] != ' ') return false;
    // The base line's prefix, such as an enclosing "- ", is copied over the rendered indentation,
    // which must be spaces of the same width. Only the first rendered line receives it.
    rendered.replace(0, column, text_.substr(line_start(s), column));
    return true;
}

EntrySpan entry_span(const LineMath& m, const Node& key, const Node& value) {
    EntrySpan span;
    span.start = key.has_range ? key.start : 0;
    span.end = value.has_range ? value.end() : span.start;
    // A reversed or missing value range shrinks the entry to its key's start.
    if (span.end < span.start) span.end = span.start;
    span.indent = m.indent_at(span.start);
    // The value may sit on a later line than the key's last byte (an empty value
    // at the start of the next line); the entry ends after whichever comes last.
    span.after = m.line_after(span.start, span.end);
    if (value.has_range && value.start > span.start)
        span.after = std::max(span.after, m.line_after(value.start, value.end()));
    return span;
}

bool spliceable_chain(const std::vector<Node*>& chain) {
    for (const Node* n : chain) {
        if (n->kind == NodeKind::Alias) return false;
        if (n->is_collection() && n->flow_style) return false;
        if (!n->has_range) return false;
    }
    if (chain.empty()) return true;
    const Node* last = chain.back();
    for (uint32_t i = 0; i < last->count; ++i)
        if (!last->children[i].has_range) return false;
    return true;
}

bool ends_in_base_text(const Node& node) {
    // Follows the last child downwards until it reaches a node with no children, and returns false
    // at any node on that path that has no range.
    for (const Node* n = &node;; n = &n->children[n->count - 1]) {
        if (!n->has_range) return false;
        if (!n->is_collection() || n->count == 0) return true;
    }
}

bool is_compact_mapping(const Node& n) {
    if (n.kind != NodeKind::Mapping || n.flow_style || n.count == 0) return false;
    if (n.has_comment() || n.has_anchor() || n.has_tag()) return false;
    for (size_t i = 0; i < n.pair_count(); ++i) {
        const Node& k = n.key(i);
        const Node& v = n.value(i);
        if (k.is_collection()) return false;
        if (v.is_collection() && !v.flow_style) return false;
    }
    return true;
}

CompactItem find_compact_item(const LineMath& m, const std::vector<Node*>& chain) {
    CompactItem c;
    for (size_t k = 1; k < chain.size(); ++k) {
        // Only the first sequence item on the chain that is a compact mapping is used.
        if (chain[k - 1]->kind != NodeKind::Sequence || !is_compact_mapping(*chain[k])) continue;
        const Node& item = *chain[k];
        if (!item.has_range) return c;
        c.found = true;
        c.start = m.line_start(item.start);
        c.end = m.line_after(item.start, item.end());
        c.indent = m.item_column(item.start);
        c.position = k;
        return c;
    }
    return c;
}

}  // namespace tessel
