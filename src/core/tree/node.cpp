/*
 * Builds nodes of each kind, compares and hashes trees structurally, deep-copies them into an
 * arena, looks up and edits mapping pairs, and renders a node as text. Equality, hashing and
 * rendering recurse with a depth counter that stops at kRecursionCap, while clearing ranges and
 * cloning use an explicit stack. Anything that grows a node, such as a decor, a children array or
 * copied strings, comes from the caller's Arena and is never freed, so replaced arrays and decors
 * stay behind in the arena.
 */
#include "core/tree/node.h"

#include <cstring>
#include <vector>

namespace tessel {

namespace {
// Equality, hashing and rendering recurse; keys nested deeper than this are
// compared by identity of their text only. Loading bounds nesting separately.
constexpr int kRecursionCap = 4000;

bool views_equal(std::string_view a, std::string_view b) { return a == b; }

// A null decor compares like a default one, so having no decor equals having a decor with every
// flag clear. Strings are compared only when their flag is set, so text left under a cleared flag
// is ignored, and range_end is never compared.
bool decor_equal(const NodeDecor* a, const NodeDecor* b) {
    static const NodeDecor empty;
    const NodeDecor& x = a ? *a : empty;
    const NodeDecor& y = b ? *b : empty;
    if (x.has_comment != y.has_comment) return false;
    if (x.has_comment && (x.comment != y.comment || x.comment_standalone != y.comment_standalone))
        return false;
    if (x.has_anchor != y.has_anchor || (x.has_anchor && x.anchor != y.anchor)) return false;
    if (x.has_tag != y.has_tag) return false;
    if (x.has_tag && (x.tag_handle != y.tag_handle || x.tag_suffix != y.tag_suffix)) return false;
    return true;
}

// Folds v into h; the shifts make the result depend on the order of calls, which sequences keep
// and mappings avoid by summing per-pair hashes.
uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// Each byte is xored in and then multiplied, so both the bytes and their order change the result.
uint64_t hash_bytes(std::string_view s) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    return h;
}

bool equal_rec(const Node& a, const Node& b, int depth);
uint64_t hash_rec(const Node& n, int depth);

// Pairs match whatever their order. Collection keys are compared only where
// their hashes agree: trying each nested key against every other one would take
// time exponential in the nesting of keys within keys.
bool mapping_equal(const Node& a, const Node& b, int depth) {
    // Equal counts also guarantee that every pair index used below is valid in b.
    if (a.count != b.count) return false;
    size_t n = a.pair_count();
    std::vector<uint64_t> b_hashes;  // of b's keys, filled when a collection key first needs them
    for (size_t i = 0; i < n; ++i) {
        const Node& key = a.key(i);
        if (!key.is_collection()) {
            // Same order is the common case; fall back to a search otherwise.
            if (equal_rec(key, b.key(i), depth + 1)) {
                if (!equal_rec(a.value(i), b.value(i), depth + 1)) return false;
                continue;
            }
            // Example: a holds (x: 1, y: 2) and b holds (y: 2, x: 1); key x misses b.key(0), the
            // scan finds it at j = 1 and compares 1 with 1. The first equal key found in b
            // decides, and a differing value fails at once.
            bool found = false;
            for (size_t j = 0; j < n && !found; ++j) {
                // A non-collection key can never equal a collection key because their kinds
                // differ, so those are skipped.
                if (b.key(j).is_collection() || !equal_rec(key, b.key(j), depth + 1)) continue;
                if (!equal_rec(a.value(i), b.value(j), depth + 1)) return false;
                found = true;
            }
            if (!found) return false;
            continue;
        }
        // b's key hashes are computed once, and only when a collection key first needs them, so
        // mappings with scalar keys never pay for this.
        if (b_hashes.empty()) {
            b_hashes.resize(n);
            for (size_t j = 0; j < n; ++j) b_hashes[j] = hash_rec(b.key(j), depth + 1);
        }
        // Deep comparison runs only where hashes agree, so a nested key is compared in full
        // against few candidates.
        const uint64_t h = hash_rec(key, depth + 1);
        bool found = false;
        for (size_t k = 0; k < n && !found; ++k) {
            size_t j = (i + k) % n;  // the same position first
            if (b_hashes[j] != h || !equal_rec(key, b.key(j), depth + 1)) continue;
            if (!equal_rec(a.value(i), b.value(j), depth + 1)) return false;
            found = true;
        }
        if (!found) return false;
    }
    return true;
}

// Past kRecursionCap every pair compares unequal, whatever the nodes hold.
bool equal_rec(const Node& a, const Node& b, int depth) {
    if (a.kind != b.kind) return false;
    if (depth > kRecursionCap) return false;
    switch (a.kind) {
        case NodeKind::Scalar:
            // The source range is never looked at, for scalars or any other kind.
            return views_equal(a.text(), b.text()) && a.style == b.style && a.chomping == b.chomping &&
                   decor_equal(a.decor, b.decor);
        // An alias compares by name only; its decor is not consulted.
        case NodeKind::Alias:
            return a.text() == b.text();
        case NodeKind::Null:
            return decor_equal(a.decor, b.decor);
        case NodeKind::Sequence:
            if (a.count != b.count || a.flow_style != b.flow_style || !decor_equal(a.decor, b.decor))
                return false;
            for (uint32_t i = 0; i < a.count; ++i)
                if (!equal_rec(a.children[i], b.children[i], depth + 1)) return false;
            return true;
        case NodeKind::Mapping:
            if (a.flow_style != b.flow_style || !decor_equal(a.decor, b.decor)) return false;
            return mapping_equal(a, b, depth);
    }
    return false;
}

// Returns 0 for no decor and also for a decor with every flag clear, matching decor_equal, which
// treats the two alike.
uint64_t decor_hash(const NodeDecor* d) {
    if (!d) return 0;
    uint64_t h = 0;
    if (d->has_comment) h = mix(mix(h, hash_bytes(d->comment)), d->comment_standalone);
    if (d->has_anchor) h = mix(h, hash_bytes(d->anchor) + 1);
    if (d->has_tag) h = mix(mix(h, hash_bytes(d->tag_handle)), hash_bytes(d->tag_suffix));
    return h;
}

// Starts from kind + 1 so kinds differ even without content; past kRecursionCap only that value is
// returned, so deep subtrees of one kind hash alike.
uint64_t hash_rec(const Node& n, int depth) {
    uint64_t h = static_cast<uint64_t>(n.kind) + 1;
    if (depth > kRecursionCap) return h;
    switch (n.kind) {
        case NodeKind::Scalar:
            h = mix(h, hash_bytes(n.text()));
            h = mix(h, static_cast<uint64_t>(n.style) * 4 + static_cast<uint64_t>(n.chomping));
            return mix(h, decor_hash(n.decor));
        case NodeKind::Alias:
            return mix(h, hash_bytes(n.text()));
        case NodeKind::Null:
            return mix(h, decor_hash(n.decor));
        case NodeKind::Sequence:
            for (uint32_t i = 0; i < n.count; ++i) h = mix(h, hash_rec(n.children[i], depth + 1));
            return mix(mix(h, n.flow_style), decor_hash(n.decor));
        case NodeKind::Mapping: {
            // Each pair's key and value hashes are mixed and the results summed, so reordering
            // pairs keeps the sum, while swapping a key with its value changes it.
            uint64_t pairs = 0;  // order-independent
            for (size_t i = 0; i < n.pair_count(); ++i)
                pairs += mix(hash_rec(n.key(i), depth + 1), hash_rec(n.value(i), depth + 1));
            return mix(mix(mix(h, pairs), n.flow_style), decor_hash(n.decor));
        }
    }
    return h;
}

void render_string(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u{";
                    if (c >= 16) out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                    out.push_back('}');
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

void render_opt_string(std::string& out, bool present, std::string_view s) {
    if (!present) {
        out += "None";
        return;
    }
    out += "Some(";
    render_string(out, s);
    out += ")";
}

void render_decor_fields(std::string& out, const NodeDecor* d, bool with_anchor_tag) {
    static const NodeDecor empty;
    const NodeDecor& x = d ? *d : empty;
    out += "comment: ";
    if (x.has_comment) {
        out += "Some(Comment { text: ";
        render_string(out, x.comment);
        out += x.comment_standalone ? ", standalone: true })" : ", standalone: false })";
    } else {
        out += "None";
    }
    if (!with_anchor_tag) return;
    out += ", anchor: ";
    render_opt_string(out, x.has_anchor, x.anchor);
    out += ", tag: ";
    if (x.has_tag) {
        out += "Some(Tag { handle: ";
        render_string(out, x.tag_handle);
        out += ", suffix: ";
        render_string(out, x.tag_suffix);
        out += " })";
    } else {
        out += "None";
    }
}

// Example: start 3 and end() 10 render as Some(3..10); end() reads range_end from the decor when
// the range is long.
void render_range(std::string& out, const Node& n) {
    out += ", source_range: ";
    if (!n.has_range) {
        out += "None";
        return;
    }
    out += "Some(" + std::to_string(n.start) + ".." + std::to_string(n.end()) + ")";
}

void render_rec(std::string& out, const Node& n, int depth) {
    if (depth > kRecursionCap) {
        out += "...";
        return;
    }
    // Indexed by the enums' underlying values, so these arrays must stay in the declaration order
    // of Chomping and ScalarStyle.
    static const char* chomp_names[] = {"Strip", "Clip", "Keep"};
    static const char* style_names[] = {"Plain", "SingleQuoted", "DoubleQuoted", "Literal", "Folded"};
    switch (n.kind) {
        case NodeKind::Scalar:
            out += "Scalar { value: ";
            render_string(out, n.text());
            out += ", style: ";
            out += style_names[static_cast<int>(n.style)];
            out += ", ";
            render_decor_fields(out, n.decor, true);
            out += ", chomping: ";
            out += chomp_names[static_cast<int>(n.chomping)];
            render_range(out, n);
            out += " }";
            return;
        case NodeKind::Mapping:
            out += "Mapping { pairs: {";
            for (size_t i = 0; i < n.pair_count(); ++i) {
                if (i) out += ", ";
                render_rec(out, n.key(i), depth + 1);
                out += ": ";
                render_rec(out, n.value(i), depth + 1);
            }
            out += "}, ";
            render_decor_fields(out, n.decor, true);
            out += n.flow_style ? ", flow_style: true" : ", flow_style: false";
            render_range(out, n);
            out += " }";
            return;
        case NodeKind::Sequence:
            out += "Sequence { items: [";
            for (uint32_t i = 0; i < n.count; ++i) {
                if (i) out += ", ";
                render_rec(out, n.children[i], depth + 1);
            }
            out += "], ";
            render_decor_fields(out, n.decor, true);
            out += n.flow_style ? ", flow_style: true" : ", flow_style: false";
            render_range(out, n);
            out += " }";
            return;
        case NodeKind::Null:
            out += "Null { ";
            render_decor_fields(out, n.decor, true);
            render_range(out, n);
            out += " }";
            return;
        case NodeKind::Alias:
            out += "Alias { name: ";
            render_string(out, n.text());
            out += " }";
            return;
    }
}
}  // namespace

const char* kind_name(NodeKind kind) {
    switch (kind) {
        case NodeKind::Scalar: return "scalar";
        case NodeKind::Mapping: return "mapping";
        case NodeKind::Sequence: return "sequence";
        case NodeKind::Null: return "null";
        case NodeKind::Alias: return "alias";
    }
    return "null";
}

const char* style_name(ScalarStyle style) {
    switch (style) {
        case ScalarStyle::Plain: return "plain";
        case ScalarStyle::SingleQuoted: return "single_quoted";
        case ScalarStyle::DoubleQuoted: return "double_quoted";
        case ScalarStyle::Literal: return "literal";
        case ScalarStyle::Folded: return "folded";
    }
    return "plain";
}

Node make_null() { return Node{}; }

// The text is referenced, not copied, so its storage must outlive the node.
Node make_scalar(std::string_view text, ScalarStyle style, Chomping chomping) {
    Node n;
    n.kind = NodeKind::Scalar;
    n.style = style;
    n.chomping = chomping;
    n.set_text(text);
    return n;
}

Node make_alias(std::string_view name) {
    Node n;
    n.kind = NodeKind::Alias;
    n.set_text(name);
    return n;
}

Node make_mapping(bool flow) {
    Node n;
    n.kind = NodeKind::Mapping;
    n.flow_style = flow;
    return n;
}

Node make_sequence(bool flow) {
    Node n;
    n.kind = NodeKind::Sequence;
    n.flow_style = flow;
    return n;
}

// Each call allocates a fresh decor and copies the old one into it, so other nodes that share the
// old decor pointer are left unchanged.
NodeDecor& decor_of(Node& node, Arena& arena) {
    auto* d = static_cast<NodeDecor*>(arena.allocate(sizeof(NodeDecor), alignof(NodeDecor)));
    if (node.decor)
        *d = *node.decor;
    else
        new (d) NodeDecor();
    node.decor = d;
    return *d;
}

// A reversed range is clamped to empty: from 10, to 5 gives start 10 and length 0. A length above
// 0xFFFFFFFF sets long_range, saturates range_len and keeps the true end in a fresh decor, where
// end() reads it.
void Node::set_range(uint64_t from, uint64_t to, Arena& arena) {
    has_range = true;
    start = from;
    if (to < from) to = from;
    uint64_t len = to - from;
    if (len <= 0xFFFFFFFFu) {
        long_range = false;
        range_len = static_cast<uint32_t>(len);
        return;
    }
    long_range = true;
    range_len = 0xFFFFFFFFu;
    decor_of(*this, arena).range_end = to;
}

// An explicit stack instead of recursion keeps very deep trees within bounds; mapping keys are
// cleared too, since they sit in children.
void clear_range_deep(Node& root) {
    std::vector<Node*> stack{&root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->clear_range();
        for (uint32_t i = 0; i < n->count; ++i) stack.push_back(&n->children[i]);
    }
}

bool nodes_equal(const Node& a, const Node& b) { return equal_rec(a, b, 0); }

uint64_t node_hash(const Node& node) { return hash_rec(node, 0); }

// With share_strings the views keep pointing at their current storage, which must then stay alive;
// otherwise every string is copied into arena.
Node clone_node(const Node& node, Arena& arena, bool share_strings) {
    auto copy_view = [&](std::string_view s) { return share_strings ? s : arena.copy(s); };
    auto copy_shallow = [&](const Node& src) {
        Node out = src;
        if (src.decor) {
            auto* d = static_cast<NodeDecor*>(arena.allocate(sizeof(NodeDecor), alignof(NodeDecor)));
            *d = *src.decor;
            d->comment = copy_view(d->comment);
            d->anchor = copy_view(d->anchor);
            d->tag_handle = copy_view(d->tag_handle);
            d->tag_suffix = copy_view(d->tag_suffix);
            out.decor = d;
        }
        if (src.kind == NodeKind::Scalar || src.kind == NodeKind::Alias) {
            out.set_text(copy_view(src.text()));
        } else if (src.kind == NodeKind::Mapping || src.kind == NodeKind::Sequence) {
            // children and capacity share unions with text_data and text_len, so both are
            // rewritten; capacity equals count, so the first append_child on the copy reallocates.
            out.children = nullptr;
            out.capacity = out.count;
            if (src.count) {
                out.children = arena.allocate_array<Node>(src.count);
                std::memcpy(static_cast<void*>(out.children), src.children, sizeof(Node) * src.count);
            }
        }
        return out;
    };
    Node root = copy_shallow(node);
    // Each copied child still points at the source's grandchildren: copy level by level.
    std::vector<Node*> stack;
    for (uint32_t i = 0; i < root.count; ++i) stack.push_back(&root.children[i]);
    // Each popped entry already lives in new storage, so overwriting it in place never touches the
    // source tree.
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        *n = copy_shallow(*n);
        for (uint32_t i = 0; i < n->count; ++i) stack.push_back(&n->children[i]);
    }
    return root;
}

// Full structural equality means a key with a different style, comment, anchor or tag does not
// match; the first equal key wins.
ptrdiff_t find_key(const Node& mapping, const Node& key) {
    for (size_t i = 0; i < mapping.pair_count(); ++i)
        if (nodes_equal(mapping.key(i), key)) return static_cast<ptrdiff_t>(i);
    return -1;
}

ptrdiff_t find_key_text(const Node& mapping, std::string_view text) {
    for (size_t i = 0; i < mapping.pair_count(); ++i) {
        const Node& k = mapping.key(i);
        if (k.kind == NodeKind::Scalar && k.text() == text) return static_cast<ptrdiff_t>(i);
    }
    return -1;
}

// Chomping matters too: the probe is a Clip scalar, and a quoted key with the same text does not
// match.
ptrdiff_t find_plain_key(const Node& mapping, std::string_view text) {
    Node probe = make_scalar(text);
    return find_key(mapping, probe);
}

// Capacity grows 4, 8, 16 and so on; the old array stays in the arena, so a pointer into it sees
// the contents from before the append and none of the later changes.
void append_child(Node& collection, const Node& child, Arena& arena) {
    if (collection.count == collection.capacity) {
        uint32_t cap = collection.capacity ? collection.capacity * 2 : 4;
        Node* fresh = arena.allocate_array<Node>(cap);
        if (collection.count)
            std::memcpy(static_cast<void*>(fresh), collection.children, sizeof(Node) * collection.count);
        collection.children = fresh;
        collection.capacity = cap;
    }
    collection.children[collection.count++] = child;
}

// An equal key keeps its own node, with that key's decor and range; only the value slot is
// overwritten.
void mapping_insert(Node& mapping, const Node& key, const Node& value, Arena& arena) {
    ptrdiff_t at = find_key(mapping, key);
    if (at >= 0) {
        mapping.value(static_cast<size_t>(at)) = value;
        return;
    }
    append_child(mapping, key, arena);
    append_child(mapping, value, arena);
}

// pair_index must be below pair_count(). Example: with count 6, removing pair 0 moves the 4 nodes
// from children[2] onward down to children[0] and leaves count 4; capacity is unchanged.
void mapping_remove_at(Node& mapping, size_t pair_index) {
    size_t tail = mapping.count - 2 * (pair_index + 1);
    std::memmove(static_cast<void*>(&mapping.children[2 * pair_index]), &mapping.children[2 * pair_index + 2],
                 sizeof(Node) * tail);
    mapping.count -= 2;
}

std::string render_node(const Node& node) {
    std::string out;
    render_rec(out, node, 0);
    return out;
}

}  // namespace tessel
