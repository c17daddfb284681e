// The document tree: scalars keep their loaded text and presentation, collections
// keep their children in order, and every node may carry a comment, an anchor,
// a tag and the byte range it was loaded from.
//
// Nodes are plain 40-byte records. Children of a collection are one contiguous
// array of nodes (a mapping stores key, value, key, value, ...). Every string a
// node refers to lives in the tree's Arena or in a buffer the arena pins, so a
// node is copied by value and never freed on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/tree/arena.h"

namespace tessel {

enum class NodeKind : uint8_t { Scalar, Mapping, Sequence, Null, Alias };
enum class ScalarStyle : uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };
enum class Chomping : uint8_t { Strip, Clip, Keep };

// Presentation details that most nodes lack; allocated in the arena when any is set.
struct NodeDecor {
    std::string_view comment;
    std::string_view anchor;
    std::string_view tag_handle;
    std::string_view tag_suffix;
    bool has_comment = false;
    bool comment_standalone = false;
    bool has_anchor = false;
    bool has_tag = false;
    uint64_t range_end = 0;  // end of a range longer than 4 GiB
};

struct Node {
    NodeKind kind = NodeKind::Null;
    ScalarStyle style = ScalarStyle::Plain;  // scalars only
    Chomping chomping = Chomping::Clip;      // scalars only
    bool flow_style : 1 = false;             // collections only
    bool has_range : 1 = false;
    bool long_range : 1 = false;             // the range is too long for `range_len`; see `decor`
    uint32_t count = 0;                      // children in `children` (a mapping holds 2 per pair)
    union {
        const char* text_data = nullptr;     // scalar value, or the alias name
        Node* children;                      // collections
    };
    uint64_t start = 0;                      // source range [start, end()) in bytes, when has_range
    uint32_t range_len = 0;
    union {
        uint32_t text_len = 0;               // scalars and aliases
        uint32_t capacity;                   // allocated slots in `children`
    };
    const NodeDecor* decor = nullptr;

    std::string_view text() const { return std::string_view(text_data, text_len); }
    void set_text(std::string_view t) {
        text_data = t.data();
        text_len = static_cast<uint32_t>(t.size());
    }
    uint64_t end() const { return long_range && decor ? decor->range_end : start + range_len; }
    // Sets the range; a range longer than 4 GiB keeps its end in the decor (allocated in `arena`).
    void set_range(uint64_t from, uint64_t to, Arena& arena);
    void clear_range() {
        has_range = false;
        long_range = false;
        start = 0;
        range_len = 0;
    }

    bool is_scalar() const { return kind == NodeKind::Scalar; }
    bool is_mapping() const { return kind == NodeKind::Mapping; }
    bool is_sequence() const { return kind == NodeKind::Sequence; }
    bool is_collection() const { return kind == NodeKind::Mapping || kind == NodeKind::Sequence; }

    size_t pair_count() const { return count / 2; }
    Node& key(size_t i) { return children[2 * i]; }
    Node& value(size_t i) { return children[2 * i + 1]; }
    const Node& key(size_t i) const { return children[2 * i]; }
    const Node& value(size_t i) const { return children[2 * i + 1]; }

    bool has_comment() const { return decor && decor->has_comment; }
    bool has_anchor() const { return decor && decor->has_anchor; }
    bool has_tag() const { return decor && decor->has_tag; }
    std::string_view anchor() const { return has_anchor() ? decor->anchor : std::string_view(); }
};

// Longest scalar text a node holds.
constexpr size_t kMaxScalarBytes = 0xFFFFFFFFu;

static_assert(sizeof(Node) == 40, "nodes are kept small: a large document holds millions");

// Lower-case kind names as the Python surface shows them.
const char* kind_name(NodeKind kind);
const char* style_name(ScalarStyle style);

Node make_null();
Node make_scalar(std::string_view text, ScalarStyle style = ScalarStyle::Plain,
                 Chomping chomping = Chomping::Clip);
Node make_alias(std::string_view name);
Node make_mapping(bool flow = false);
Node make_sequence(bool flow = false);

// Decor setters copy nothing: the views must already live in the arena.
NodeDecor& decor_of(Node& node, Arena& arena);
void clear_range_deep(Node& node);

// Structural equality over every field except the source range.
bool nodes_equal(const Node& a, const Node& b);
// Hash consistent with nodes_equal.
uint64_t node_hash(const Node& node);

// Deep copy into `arena` (strings are copied too unless `share_strings`).
Node clone_node(const Node& node, Arena& arena, bool share_strings = false);

// Position of `key` among the pairs of `mapping`, or -1.
ptrdiff_t find_key(const Node& mapping, const Node& key);
// Position of the first pair whose key is a scalar with this text, or -1.
ptrdiff_t find_key_text(const Node& mapping, std::string_view text);
// Position of the key equal to a plain scalar `text` without comment, anchor or tag, or -1.
ptrdiff_t find_plain_key(const Node& mapping, std::string_view text);

// Appends a child (sequence item, or key/value half of a pair), growing the array.
void append_child(Node& collection, const Node& child, Arena& arena);
// Inserts key/value; an equal key keeps its position and takes the new value.
void mapping_insert(Node& mapping, const Node& key, const Node& value, Arena& arena);
void mapping_remove_at(Node& mapping, size_t pair_index);

// "Scalar { value: \"a\", style: Plain, ... }" form used in messages and dict keys.
std::string render_node(const Node& node);

}  // namespace tessel
