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

// A block scalar without a line of content: its indentation is taken from the
// lines that follow it, so text inserted after it would become its content.
inline bool empty_block_scalar(const Node& n) {
    return n.kind == NodeKind::Scalar && (n.style == ScalarStyle::Literal || n.style == ScalarStyle::Folded) &&
           n.text().find_first_not_of('\n') == std::string_view::npos;
}

class LayoutProof {
public:
    // What a block collection being loaded requires of its children.
    struct Level {
        bool checked = false;  // children are under the rules (no flow collection above)
        uint64_t indent = 0;
        uint64_t key_line = 0;    // line start of the pending mapping key
        uint64_t value_line = 0;  // line start of the value being read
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
    // order. `column` is the parser's code-point column of `start`, or kNoColumn.
    // `gap_from`: where the text before a key starts (the end of what the parser read last).
    void child_start(Level& parent, Role role, uint64_t start, uint64_t column, bool alias, bool block_collection,
                     uint64_t gap_from);
    // Checks on a finished child of a checked block collection (`parent`), or on a root (null).
    void child_done(const Node& node, const Level* parent, Role role) {
        if (!proven_) return;
        bool props = node.decor && (node.decor->has_anchor || node.decor->has_tag);
        // An empty node's anchor or tag may stand on a later line than the node itself.
        if (props && node.has_range && node.end() == node.start) proven_ = false;
        if (empty_block_scalar(node)) proven_ = false;
        bool block = node.is_collection() && !node.flow_style && node.count;
        if (!parent || block || !node.has_range) return;
        if (!continues_deeper(text_, node.start, node.end(), parent->indent)) proven_ = false;
        // A value below its key may have its anchor or tag on an earlier line.
        if (role == Role::Value && props && parent->value_line != parent->key_line) proven_ = false;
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
