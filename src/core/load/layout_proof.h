// Proves, while a document loads, that its text has the canonical block layout
// spliced edits need: every block level indented two spaces deeper than its
// parent, sequence dashes under their key, compact items ("- a: 1" with the
// other keys under "a"), values on a line of their own deeper than their key.
//
// The same rules are checked at the first edit by walking the finished tree
// (`layout_allows_splicing`). That walk touches every node of a large tree
// cold; here each node is checked once, while the parser's events and the
// text around them are still in cache, with the parser's column giving the
// line start in constant time. The proof is one-sided: a document it cannot
// prove (an unusual shape, a line it cannot place cheaply) is left to the walk.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/tree/node.h"

namespace tessel {

// Whether the text between a mapping's previous entry (or its start) and a key
// holds a "?" indicator outside comments: the parser also reads "?" alone on a
// line as the key's indicator, which a region starting at the key would leave behind.
bool explicit_key_indicator(std::string_view text, uint64_t from, uint64_t to);

// Whether every line a node's range [start, end) goes on to, after its first,
// is blank or indented deeper than `indent`. The parser also takes content at
// the parent's column (a value's text below its tag, say), which text spliced
// after it would change.
bool continues_deeper(std::string_view text, uint64_t start, uint64_t end, uint64_t indent);

// The rules below are shared by the proof and the tree walk, which must agree.

inline bool is_block_collection(const Node& n) { return n.is_collection() && !n.flow_style && n.count; }

inline bool has_properties(const Node& n) { return n.decor && (n.decor->has_anchor || n.decor->has_tag); }

// Whether a node's text lies within its range. An empty node's anchor or tag may
// stand on a later line than the node itself; a block scalar without a line of
// content takes its indentation from the lines that follow it, so text inserted
// after it would become its content.
inline bool node_in_place(const Node& n) {
    if (has_properties(n) && n.has_range && n.end() == n.start) return false;
    return !(n.kind == NodeKind::Scalar && (n.style == ScalarStyle::Literal || n.style == ScalarStyle::Folded) &&
             n.text().find_first_not_of('\n') == std::string_view::npos);
}

// Whether the byte at `dash` is a sequence item's "-" followed by a space or a
// line break. "-#" reads as a dash and a comment to the parser, but not to
// every reader of the text.
inline bool item_dash_at(std::string_view text, uint64_t dash) {
    if (dash >= text.size() || text[dash] != '-') return false;
    return dash + 1 == text.size() || text[dash + 1] == ' ' || text[dash + 1] == '\n';
}

// Whether a value starting at `start` on the line starting at `line` may take
// spliced text after it: a value on a line of its own must stand deeper than
// its key (the parser accepts "k:\nv" at the key's column), and carry no
// anchor or tag, which may stand on an earlier line outside its range.
inline bool value_in_place(uint64_t start, uint64_t line, uint64_t key_line, uint64_t indent, bool properties) {
    return line == key_line || (start - line > indent && !properties);
}

class LayoutProof {
public:
    // What a block collection being loaded requires of its children.
    struct Level {
        bool checked = false;  // children are under the rules (no flow collection above)
        uint64_t indent = 0;
        uint64_t key_line = 0;  // line start of the pending mapping key
    };
    enum class Role : uint8_t { Item, Key, Value };
    static constexpr uint64_t kNoColumn = UINT64_MAX;

    // A disabled proof proves nothing and costs next to nothing.
    LayoutProof(std::string_view text, bool enabled) : text_(text), enabled_(enabled), proven_(enabled) {}

    void begin_document() { proven_ = enabled_; }
    bool proven() const { return proven_; }
    void give_up() { proven_ = false; }

    // The level of a collection that starts under `parent` (null for a document's root).
    static Level open(const Level* parent, bool block) {
        Level l;
        l.checked = block && (!parent || parent->checked);
        l.indent = parent ? parent->indent + 2 : 0;
        return l;
    }
    // Checks made where a child of a checked block collection starts, in document
    // order. `column` is the parser's code-point column of `start`, or kNoColumn;
    // `properties`: the child has an anchor or a tag; `gap_from`: where the text
    // before a key starts (its mapping's start, or the previous value's end).
    void child_start(Level& parent, Role role, uint64_t start, uint64_t column, bool alias, bool properties,
                     bool block_collection, uint64_t gap_from);
    // Checks on a finished child of a checked block collection (`parent`), or on a root (null).
    void child_done(const Node& node, const Level* parent) {
        if (!proven_) return;
        if (!node_in_place(node)) proven_ = false;
        if (parent && !is_block_collection(node) && node.has_range &&
            !continues_deeper(text_, node.start, node.end(), parent->indent))
            proven_ = false;
    }

private:
    // The start of the line holding `x`; false when offsets go backwards.
    bool locate(uint64_t x, uint64_t column, uint64_t& line_start);

    std::string_view text_;
    bool enabled_;
    bool proven_;
    uint64_t last_ = 0;       // the last offset located
    uint64_t last_line_ = 0;  // the start of its line
};

}  // namespace tessel
