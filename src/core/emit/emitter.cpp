// The YAML emitter.
//
// Layout, for a block mapping entry at column n:
//   key: scalar                 scalars, aliases, nulls, flow and empty collections
//   key: &anchor !tag           a block collection, its entries at n + mapping step
//   ? <key node>                a key that cannot be written on one line as a
//   : <value node>              simple key (collections, keys over 1024 bytes)
// and for a block sequence item at column n:
//   - scalar
//   - first: 1                  a compact mapping; later keys under "first"
//     second: 2
//   -                           any other block collection, at n + sequence step
//     - nested
// The nodes after "? " and ": " take the same forms as sequence items.
//
// Comments go where the loader finds them again. A standalone comment goes on
// its own line above the line where its node starts (for a block collection
// under a key or a dash: below that line, above its first entry); an inline
// comment ends the line of its node, or the header line of a block scalar. The
// loader keeps only the last of consecutive comment lines and gives a scalar
// the inline comment of its line rather than the lines above it, so a node
// whose comment would fall foul of that moves to a line of its own: a value
// below its key, an item below its dash, a key below a "?". A line whose text
// would hide a comment from the loader's scanner (an open quote) gets the
// comment on its own line above it instead.
//
// Collections are written by a loop over an explicit frame stack; every
// function that meets a collection pushes a frame and returns.
#include "core/emit/emitter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/emit/scalar_text.h"
#include "core/messages/messages.h"
#include "core/schema/schema.h"
#include "core/text/whitespace.h"

namespace tessel {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
// Longest simple key, properties included (the YAML limit for implicit keys).
constexpr size_t kMaxSimpleKey = 1024;

enum class FrameKind : uint8_t { BlockMapping, BlockSequence, FlowMapping, FlowSequence };

struct Frame {
    const Node* node = nullptr;
    size_t indent = 0;         // block: column of the entries; flow: column of continuation lines
    size_t depth = 0;          // depth of `node`
    size_t order = kNone;      // sorted pair order: first slot in Emitter::order_
    size_t width = 0;          // flow: fold width of plain scalars (0: never fold)
    std::string_view comment;  // flow collection ending a block line: its line comment
    uint32_t index = 0;        // next pair or item
    FrameKind kind = FrameKind::BlockMapping;
    bool explicit_value = false;  // mapping: the value of a "? " key comes next
    bool first_on_line = false;   // block mapping: the first key continues the current line
    bool end_line = false;        // flow collection in block context: end the line after it
    bool has_comment = false;
    bool guard_quotes = false;    // flow: its line ends with a comment (see plain_ok)
};

// A comment that ends the current line.
struct LineComment {
    bool present = false;
    std::string_view text;
};

LineComment inline_comment_of(const Node& n) {
    if (n.has_comment() && !n.decor->comment_standalone) return {true, n.decor->comment};
    return {};
}

bool has_standalone_comment(const Node& n) { return n.has_comment() && n.decor->comment_standalone; }

bool has_props(const Node& n) { return n.has_anchor() || n.has_tag(); }

bool is_empty_plain_text(const Node& n) {
    return n.kind == NodeKind::Scalar && n.style == ScalarStyle::Plain && n.text().empty();
}

bool empty_plain(const Node& n) { return is_empty_plain_text(n) && !has_props(n); }

bool has_quote(std::string_view t) { return t.find_first_of("'\"") != std::string_view::npos; }

// Plain text that reads back unchanged. On a line that ends with a comment,
// plain text holding a quote character is quoted too: the loader's comment
// scanner would take the quote as the start of a quoted run and miss the comment.
bool plain_ok(std::string_view t, bool in_flow, bool guard_quotes) {
    return emit::plain_allowed(t, in_flow) && !(guard_quotes && has_quote(t));
}

bool is_leaf(const Node& n) {
    return n.kind == NodeKind::Scalar || n.kind == NodeKind::Null || n.kind == NodeKind::Alias;
}

std::string_view sort_text(const Node& key) {
    return key.kind == NodeKind::Scalar ? key.text() : std::string_view();
}

class Emitter {
public:
    explicit Emitter(const EmitOptions& options)
        : max_depth_(options.max_depth),
          width_(options.width),
          block_step_(std::max<size_t>(options.indent_size, 1)),
          map_step_(options.mapping_step()),
          seq_step_(options.sequence_step()),
          offset_(options.root_indent()),
          sort_keys_(options.sort_keys),
          empty_stand_in_(emit::quoted_empty_matches_plain()) {
        stack_.reserve(64);
    }

    void document(const Node& root, bool explicit_start) {
        if (!enter(0)) return;
        if (sort_keys_ && !sorting_keeps_aliases(root)) sort_keys_ = false;
        if (empty_plain(root)) {
            // An empty scalar is a document marker alone (an empty text holds
            // no document); its comment goes above, as nothing starts on the line.
            if (root.has_comment()) comment_line(0, root.decor->comment);
            out_.append("---\n");
            return;
        }
        if (explicit_start) out_.append("---\n");
        const size_t n = offset_;
        const LineComment own = inline_comment_of(root);
        if (value_inline(root, own)) {
            const NodeComments c = comments_starting_line(root);
            if (c.above.present) comment_line(n, c.above.text);
            begin_line(n);
            inline_node(root, n, 0, true, c.line);
        } else {
            if (root.has_comment()) comment_line(n, root.decor->comment);
            if (has_props(root)) {
                // The parser places the collection at its first entry, not at
                // its properties: a comment above stays the last one before it.
                const bool after_comment = after_comment_line();
                begin_line(n);
                props_inline(root);
                out_.push_back('\n');
                if (after_comment) comment_end_ = out_.size();
            }
            push_block(root, n, 0, root.is_mapping() ? sorted_order(root) : kNone, false);
        }
        run();
    }

    void sequence_item(const Node& node, size_t indent, size_t depth) {
        item(node, "- ", indent, depth + 1, seq_step_);
        run();
    }

    void mapping_entry(const Node& key, const Node& value, size_t indent, size_t depth) {
        Node pair[2] = {key, value};
        Node holder = make_mapping();
        holder.children = pair;
        holder.count = 2;
        holder.capacity = 2;  // shares storage with the text length of scalars
        push_block(holder, indent, depth, kNone, false);
        run();
    }

    bool failed() const { return failed_; }
    std::string& text() { return out_; }

private:
    // ---- frames ------------------------------------------------------------

    void run() {
        while (!stack_.empty() && !failed_) {
            switch (stack_.back().kind) {
                case FrameKind::BlockMapping: block_mapping_step(); break;
                case FrameKind::BlockSequence: block_sequence_step(); break;
                case FrameKind::FlowMapping: flow_mapping_step(); break;
                case FrameKind::FlowSequence: flow_sequence_step(); break;
            }
        }
    }

    bool enter(size_t depth) {
        if (depth < max_depth_) return true;
        failed_ = true;
        return false;
    }

    void push_block(const Node& node, size_t indent, size_t depth, size_t order, bool first_on_line) {
        Frame f;
        f.kind = node.is_mapping() ? FrameKind::BlockMapping : FrameKind::BlockSequence;
        f.node = &node;
        f.indent = indent;
        f.depth = depth;
        f.order = order;
        f.first_on_line = first_on_line;
        stack_.push_back(f);
    }

    void pop_block() {
        const size_t order = stack_.back().order;
        if (order != kNone) order_.resize(order);
        stack_.pop_back();
    }

    // Stable byte order of the keys of a block mapping, when sorting is asked for.
    size_t sorted_order(const Node& m) {
        if (!sort_keys_ || m.flow_style || m.pair_count() < 2) return kNone;
        const size_t base = order_.size();
        for (size_t i = 0; i < m.pair_count(); ++i) order_.push_back(static_cast<uint32_t>(i));
        std::stable_sort(order_.begin() + static_cast<ptrdiff_t>(base), order_.end(),
                         [&m](uint32_t a, uint32_t b) { return sort_text(m.key(a)) < sort_text(m.key(b)); });
        return base;
    }

    size_t pair_at(const Frame& f, size_t i) const { return f.order == kNone ? i : order_[f.order + i]; }

    // An alias refers to the closest anchor of its name before it. Sorting keys
    // moves entries, so it is given up for the whole document when some alias
    // would then come before its anchor or meet another anchor of that name.
    bool sorting_keeps_aliases(const Node& root) {
        std::unordered_map<const Node*, const Node*> target;  // alias -> anchored node, in stored order
        bool any_alias = false;
        walk_in_order(root, false, [&](const Node& n, std::unordered_map<std::string_view, const Node*>& anchors) {
            if (n.kind != NodeKind::Alias) return true;
            any_alias = true;
            const auto it = anchors.find(n.text());
            target[&n] = it == anchors.end() ? nullptr : it->second;
            return true;
        });
        if (!any_alias) return true;
        return walk_in_order(root, true, [&](const Node& n, std::unordered_map<std::string_view, const Node*>& anchors) {
            if (n.kind != NodeKind::Alias) return true;
            const auto it = anchors.find(n.text());
            return target[&n] == (it == anchors.end() ? nullptr : it->second);
        });
    }

    // Visits the nodes in the order they are written (keys sorted or not),
    // keeping the latest node for every anchor name; stops when `visit` says so.
    template <typename Visit>
    bool walk_in_order(const Node& root, bool sorted, Visit visit) {
        struct Step {
            const Node* node;
            uint32_t next;
            size_t order;
        };
        std::unordered_map<std::string_view, const Node*> anchors;
        std::vector<Step> steps;
        const size_t order_base = order_.size();
        auto enter_node = [&](const Node& n) {
            if (n.kind != NodeKind::Alias && n.has_anchor()) anchors[n.decor->anchor] = &n;
            if (!visit(n, anchors)) return false;
            if (n.is_collection() && n.count != 0) {
                const size_t order = sorted && n.is_mapping() ? sorted_order(n) : kNone;
                steps.push_back({&n, 0, order});
            }
            return true;
        };
        bool ok = enter_node(root);
        while (ok && !steps.empty()) {
            Step& s = steps.back();
            if (s.next == s.node->count) {
                if (s.order != kNone) order_.resize(s.order);
                steps.pop_back();
                continue;
            }
            const uint32_t j = s.next++;
            size_t child = j;
            if (s.order != kNone) child = 2 * order_[s.order + j / 2] + j % 2;
            ok = enter_node(s.node->children[child]);
        }
        order_.resize(order_base);
        return ok;
    }

    void block_mapping_step() {
        Frame& f = stack_.back();
        const Node& m = *f.node;
        const size_t n = f.indent;
        const size_t d = f.depth + 1;
        if (f.explicit_value) {
            f.explicit_value = false;
            const Node& v = m.value(pair_at(f, f.index++));
            item(v, ": ", n, d, map_step_);
            return;
        }
        if (f.index == m.pair_count()) {
            pop_block();
            return;
        }
        const size_t p = pair_at(f, f.index);
        const Node& k = m.key(p);
        const Node& v = m.value(p);
        // A key whose comment line would follow another comment line (its
        // mapping's, say) goes below a "?" so that the comment stays its own.
        if (!simple_key(k, false) || (after_comment_line() && has_standalone_comment(k))) {
            f.explicit_value = true;
            item(k, "? ", n, d, map_step_, true);  // may push, moving the frames
            return;
        }
        const bool continues = f.first_on_line && f.index == 0;
        ++f.index;
        entry(k, v, n, d, continues);
    }

    void block_sequence_step() {
        Frame& f = stack_.back();
        if (f.index == f.node->count) {
            pop_block();
            return;
        }
        const Node& node = f.node->children[f.index++];
        item(node, "- ", f.indent, f.depth + 1, seq_step_);
    }

    void flow_sequence_step() {
        Frame& f = stack_.back();
        if (f.index == f.node->count) {
            close_flow();
            return;
        }
        if (f.index > 0) out_.append(", ");
        const Node& node = f.node->children[f.index++];
        flow_node(node, f.depth + 1, f.indent, f.width, f.guard_quotes);
    }

    void flow_mapping_step() {
        Frame& f = stack_.back();
        const Node& m = *f.node;
        const size_t d = f.depth + 1;
        const size_t cont = f.indent;
        const size_t width = f.width;
        if (f.explicit_value) {
            f.explicit_value = false;
            const Node& v = m.value(f.index++);
            if (empty_plain(v)) return;
            out_.append(" : ");
            flow_node(v, d, cont, width, f.guard_quotes);
            return;
        }
        if (f.index == m.pair_count()) {
            close_flow();
            return;
        }
        if (f.index > 0) out_.append(", ");
        const Node& k = m.key(f.index);
        const Node& v = m.value(f.index);
        if (!simple_key(k, true)) {
            f.explicit_value = true;
            out_.append("? ");
            flow_node(k, d, cont, 0, f.guard_quotes);
            return;
        }
        ++f.index;
        if (!enter(d)) return;
        key_text(k, true, f.guard_quotes);
        // A key alone has an empty value, which is how the parser gives it back.
        if (empty_plain(v)) return;
        out_.append(k.kind == NodeKind::Alias ? " : " : ": ");
        flow_node(v, d, cont, width, f.guard_quotes);
    }

    void open_flow(const Node& node, size_t depth, size_t cont, size_t width, bool end_line, LineComment comment,
                   bool guard_quotes) {
        props_inline(node);
        out_.push_back(node.is_mapping() ? '{' : '[');
        Frame f;
        f.kind = node.is_mapping() ? FrameKind::FlowMapping : FrameKind::FlowSequence;
        f.node = &node;
        f.indent = cont;
        f.depth = depth;
        f.width = width;
        f.end_line = end_line;
        f.has_comment = comment.present;
        f.comment = comment.text;
        f.guard_quotes = guard_quotes;
        stack_.push_back(f);
    }

    void close_flow() {
        const Frame f = stack_.back();
        stack_.pop_back();
        out_.push_back(f.kind == FrameKind::FlowMapping ? '}' : ']');
        if (f.end_line) end_line({f.has_comment, f.comment});
    }

    // ---- block context -----------------------------------------------------

    // A collection that can be written on the line of its key or dash: empty,
    // or a flow collection whose content flow text can carry. `line` is the
    // comment that will end that line.
    bool value_inline(const Node& v, LineComment line) {
        if (is_leaf(v) || v.count == 0) return true;
        return v.flow_style && flow_writable(v, line);
    }

    // Flow text carries no comments of its own, no block scalar whose text
    // would read back as another type once quoted, and no empty sequence item
    // (only a block sequence can hold one); a flow collection holding any of
    // these is written in block form instead. Inline comments equal to the one
    // that ends the line are fine: the loader gives that comment to every
    // scalar starting on the line, which is where such comments come from.
    bool flow_writable(const Node& node, LineComment line) {
        if (&node == memo_node_ && line.present == memo_line_.present && line.text == memo_line_.text) {
            return memo_writable_;
        }
        walk_.clear();
        bool ok = true;
        auto push_children = [&](const Node& c) {
            for (uint32_t i = 0; i < c.count; ++i) {
                if (c.is_sequence() && empty_plain(c.children[i])) ok = false;
                walk_.push_back(&c.children[i]);
            }
        };
        push_children(node);
        while (ok && !walk_.empty()) {
            const Node* c = walk_.back();
            walk_.pop_back();
            if (c->has_comment()) {
                const LineComment own = inline_comment_of(*c);
                ok = own.present && line.present && own.text == line.text;
            }
            if (!ok) break;
            if (c->kind == NodeKind::Scalar) {
                if ((c->style == ScalarStyle::Literal || c->style == ScalarStyle::Folded) &&
                    !emit::quoted_reads_as_string(c->text())) {
                    ok = false;
                }
            } else if (c->is_collection()) {
                push_children(*c);
            }
        }
        memo_node_ = &node;
        memo_line_ = line;
        memo_writable_ = ok;
        return ok;
    }

    // Whether an inline value goes on the line below its key. The loader gives
    // a scalar the inline comment of its line in preference to the comment
    // lines above it, and keeps only the last of consecutive comment lines, so
    // key and value share a line only when at most one comment text is involved
    // and the value's comment line would not follow another comment line.
    bool value_below_key(const Node& k, const Node& v) {
        const bool key_takes = k.kind == NodeKind::Scalar || k.kind == NodeKind::Null;
        const bool value_line_above =
            has_standalone_comment(v) || (inline_comment_of(v).present && !key_takes && !takes_line_comment(v));
        if (value_line_above && after_comment_line()) return true;
        if (!k.has_comment() || !v.has_comment()) return false;
        const LineComment kc = inline_comment_of(k);
        const LineComment vc = inline_comment_of(v);
        return !(kc.present && vc.present && kc.text == vc.text);
    }

    // A mapping written with its first entry on the line of the dash (or "? ",
    // ": "): no comment or properties of its own, scalar-like keys that fit a
    // simple key, values that fit on their key's line, and no comment line
    // above or below the first key.
    bool compact_mapping(const Node& m, size_t first) {
        if (!m.is_mapping() || m.flow_style || m.count == 0 || m.has_comment() || has_props(m)) return false;
        for (size_t i = 0; i < m.pair_count(); ++i) {
            const Node& k = m.key(i);
            const Node& v = m.value(i);
            if (!is_leaf(k) || !simple_key(k, false)) return false;
            if (!is_leaf(v) && !v.flow_style) return false;
        }
        const Node& k = m.key(first);
        const Node& v = m.value(first);
        if (has_standalone_comment(k) || has_standalone_comment(v)) return false;
        return !value_below_key(k, v);
    }

    // A node after "- ", "? " or ": " at column n. A collection key is written
    // in flow form whenever flow text can carry it, which reads more easily
    // than a block under "? ".
    void item(const Node& node, const char* indicator, size_t n, size_t depth, size_t step, bool key = false) {
        if (!enter(depth)) return;
        const LineComment own = inline_comment_of(node);
        if (value_inline(node, own) || (key && flow_writable(node, own))) {
            const NodeComments c = comments_starting_line(node);
            if (c.above.present) {
                if (after_comment_line()) {
                    // Below the indicator, so that the comment is the last one before it.
                    begin_line(n);
                    out_.push_back(indicator[0]);
                    out_.push_back('\n');
                    const size_t nested = n + std::max<size_t>(step, 1);
                    comment_line(nested, c.above.text);
                    begin_line(nested);
                    inline_below(node, n, depth, c.line);
                    return;
                }
                comment_line(n, c.above.text);
            }
            begin_line(n);
            out_.append(indicator);
            inline_node(node, n, depth, false, c.line);
            return;
        }
        if (node.is_mapping()) {
            const size_t order = sorted_order(node);
            const size_t first = order == kNone ? 0 : order_[order];
            if (compact_mapping(node, first)) {
                begin_line(n);
                out_.append(indicator);
                const size_t pad = std::max<size_t>(step, 2) - 2;
                out_.append(pad, ' ');
                push_block(node, n + 2 + pad, depth, order, true);
                return;
            }
            if (order != kNone) order_.resize(order);
        }
        begin_line(n);
        if (has_props(node)) {
            out_.push_back(indicator[0]);
            props_after(node);
        } else {
            out_.append(indicator);  // the line keeps the indicator's trailing space
        }
        out_.push_back('\n');
        const size_t nested = n + std::max<size_t>(step, 1);
        if (node.has_comment()) comment_line(nested, node.decor->comment);
        push_block(node, nested, depth, node.is_mapping() ? sorted_order(node) : kNone, false);
    }

    // One block mapping entry with a simple key at column n; `continues` when
    // the line is already begun (first entry of a compact mapping).
    void entry(const Node& k, const Node& v, size_t n, size_t depth, bool continues) {
        if (!enter(depth)) return;
        const LineComment kc = inline_comment_of(k);
        const LineComment vc = inline_comment_of(v);
        const bool inline_value = value_inline(v, vc.present ? vc : kc);
        if (!continues && has_standalone_comment(k)) comment_line(n, k.decor->comment);
        const bool below = inline_value && value_below_key(k, v);
        if (below) {
            if (!continues) begin_line(n);
            key_text(k, false, kc.present);
            out_.append(k.kind == NodeKind::Alias ? " :" : ":");
            end_line(kc);
            const size_t nested = n + std::max<size_t>(map_step_, 1);
            const NodeComments c = comments_starting_line(v);
            if (c.above.present) comment_line(nested, c.above.text);
            begin_line(nested);
            inline_below(v, n, depth, c.line);
            return;
        }
        if (inline_value) {
            // Only the value's comment, or only the key's, or the same text on both.
            LineComment line = vc.present ? vc : kc;
            const bool key_takes = k.kind == NodeKind::Scalar || k.kind == NodeKind::Null;
            if (has_standalone_comment(v)) {
                comment_line(n, v.decor->comment);
            } else if (vc.present && !key_takes && !takes_line_comment(v)) {
                comment_line(n, vc.text);
                line = {};
            }
            if (!continues) begin_line(n);
            key_text(k, false, line.present);
            out_.append(k.kind == NodeKind::Alias ? " : " : ": ");
            after_key_ = true;  // the key line takes the comments
            inline_node(v, n, depth, false, line);
            after_key_ = false;
            return;
        }
        if (!continues) begin_line(n);
        key_text(k, false, kc.present);
        out_.append(k.kind == NodeKind::Alias ? " :" : ":");
        props_after(v);
        end_line(kc);
        // A sequence may sit at its key's column, but the parser loses an
        // empty item there, so a sequence holding one is indented.
        size_t step = map_step_;
        if (step == 0 && (v.is_mapping() || has_empty_item(v))) step = 1;
        const size_t nested = n + step;
        if (v.has_comment()) comment_line(nested, v.decor->comment);
        push_block(v, nested, depth, v.is_mapping() ? sorted_order(v) : kNone, false);
    }

    // The comments of a node that begins a line of its own (the document, an
    // item after its indicator, a value below its key): a standalone comment
    // goes above the line, and so does an inline one that no scalar on the
    // line would take (the loader gives inline comments to scalars starting on
    // their line, and a block scalar starts at its first content line).
    struct NodeComments {
        LineComment above;
        LineComment line;
    };
    NodeComments comments_starting_line(const Node& n) {
        NodeComments c;
        if (has_standalone_comment(n)) {
            c.above = {true, n.decor->comment};
        } else {
            const LineComment own = inline_comment_of(n);
            if (own.present && takes_line_comment(n)) c.line = own;
            else c.above = own;
        }
        return c;
    }

    // Whether a scalar starts on the line this node is written on.
    bool takes_line_comment(const Node& n) {
        switch (n.kind) {
            case NodeKind::Scalar:
                if (is_empty_plain_text(n)) return empty_stand_in_;
                return !((n.style == ScalarStyle::Literal || n.style == ScalarStyle::Folded) &&
                         emit::block_allowed(n.text()));
            case NodeKind::Null:
                return true;
            case NodeKind::Alias:
                return false;
            case NodeKind::Mapping:
            case NodeKind::Sequence:
                break;
        }
        walk_.clear();
        for (uint32_t i = 0; i < n.count; ++i) walk_.push_back(&n.children[i]);
        while (!walk_.empty()) {
            const Node* c = walk_.back();
            walk_.pop_back();
            if (c->kind == NodeKind::Scalar || c->kind == NodeKind::Null) return true;
            for (uint32_t i = 0; c->is_collection() && i < c->count; ++i) walk_.push_back(&c->children[i]);
        }
        return false;
    }

    static bool has_empty_item(const Node& seq) {
        for (uint32_t i = 0; i < seq.count; ++i) {
            if (is_empty_plain_text(seq.children[i])) return true;
        }
        return false;
    }

    // An inline node on a line of its own below its key or indicator.
    void inline_below(const Node& node, size_t base, size_t depth, LineComment comment) {
        inline_node(node, base, depth, false, comment, out_.size() - entry_line_);
    }

    // A node written on the current line: scalar, null, alias, empty or flow
    // collection. Ends the line (a flow collection's frame does it when it closes).
    // `column`, when past `base`, is where the node starts on a line of its
    // own: continuation lines and block scalar bodies go past it.
    void inline_node(const Node& node, size_t base, size_t depth, bool root, LineComment comment, size_t column = 0) {
        const size_t inner = std::max(base, column);
        switch (node.kind) {
            case NodeKind::Scalar:
                block_scalar(node, base, inner, root, root || column != 0, comment);
                break;
            case NodeKind::Null:
                props_inline(node);
                out_.append("null");
                break;
            case NodeKind::Alias:
                out_.push_back('*');
                out_.append(node.text());
                break;
            case NodeKind::Mapping:
            case NodeKind::Sequence:
                if (node.count == 0) {
                    props_inline(node);
                    out_.append(node.is_mapping() ? "{}" : "[]");
                    break;
                }
                open_flow(node, depth, inner + 2, comment.present ? 0 : width_, true, comment, comment.present);
                return;
        }
        end_line(comment);
    }

    // A scalar in block context; `base` is the column of the enclosing block
    // level (indentation digits count from it), `inner` the column that block
    // scalar bodies and continuation lines go past. An inline comment that must
    // sit on a block scalar's header line is written there and cleared.
    void block_scalar(const Node& s, size_t base, size_t inner, bool root, bool own_line, LineComment& comment) {
        const std::string_view t = s.text();
        const bool block = (s.style == ScalarStyle::Literal || s.style == ScalarStyle::Folded) && emit::block_allowed(t);
        const size_t column = out_.size() - entry_line_;
        props_inline(s);
        if (block && own_line && has_props(s)) {
            // The parser wants the header of a block scalar that starts a line
            // on a line of its own when properties precede it.
            out_.back() = '\n';
            begin_line(column);
        }
        switch (s.style) {
            case ScalarStyle::Plain:
                if (t.empty()) {
                    // Nothing, or properties alone. The loader places an empty
                    // scalar at the next line, so one that carries a comment
                    // is written '' where that reads back the same.
                    if (s.has_comment() && empty_stand_in_ && !after_key_) out_.append("''");
                } else if (!plain_ok(t, false, comment.present) || (root && trim_unicode_space(t).empty())) {
                    emit::append_double_quoted(out_, t);
                } else if (width_ != 0 && !comment.present && t.size() > width_) {
                    emit::append_plain_folded(out_, t, width_, inner + 2);
                } else {
                    out_.append(t);
                }
                return;
            case ScalarStyle::SingleQuoted:
                if (emit::single_quote_allowed(t)) emit::append_single_quoted(out_, t);
                else emit::append_double_quoted(out_, t);
                return;
            case ScalarStyle::DoubleQuoted:
                emit::append_double_quoted(out_, t);
                return;
            case ScalarStyle::Literal:
            case ScalarStyle::Folded:
                break;
        }
        if (!block) {
            emit::append_double_quoted(out_, t);
            return;
        }
        const bool folded = s.style == ScalarStyle::Folded && !emit::folded_ambiguous(t);
        const emit::BlockPlan plan = emit::plan_block(t, s.chomping);
        size_t body = inner + block_step_;
        size_t indicator = 0;
        // Without a content line the parser takes the indentation from the line
        // after the scalar (a sibling key at a column above 0, say), so nested
        // scalars get the digit. At the top level the digit is left out: the
        // parser rejects an empty scalar with a digit before a "..." line.
        if (plan.needs_indent_indicator || (plan.empty_lines_only && !root)) {
            // Counted from the enclosing level's column; readers count a
            // document-level block scalar from column 0.
            const size_t from = root ? 0 : base;
            indicator = std::min<size_t>(body - from, 9);
            body = from + indicator;
        }
        emit::append_block_header(out_, folded, plan.chomping, indicator);
        if (comment.present) {
            line_comment(comment.text);
            comment.present = false;
        }
        emit::append_block_body(out_, t, folded, body);
    }

    // ---- keys --------------------------------------------------------------

    void key_text(const Node& k, bool in_flow, bool guard_quotes) {
        switch (k.kind) {
            case NodeKind::Alias:
                out_.push_back('*');
                out_.append(k.text());
                return;
            case NodeKind::Null:
                props_inline(k);
                out_.append("null");
                return;
            case NodeKind::Scalar:
                break;
            default:
                return;
        }
        props_inline(k);
        const std::string_view t = k.text();
        if (k.style == ScalarStyle::Plain) {
            if (t.empty()) out_.append("''");
            else if (plain_ok(t, in_flow, guard_quotes)) out_.append(t);
            else emit::append_double_quoted(out_, t);
        } else if (k.style == ScalarStyle::SingleQuoted && emit::single_quote_allowed(t)) {
            emit::append_single_quoted(out_, t);
        } else {
            emit::append_double_quoted(out_, t);
        }
    }

    // Whether the key can be written before ":" on one line.
    bool simple_key(const Node& k, bool in_flow) {
        if (!is_leaf(k)) return false;
        size_t props = 0;
        if (k.has_anchor()) props += k.decor->anchor.size() + 2;
        if (k.has_tag()) props += k.decor->tag_handle.size() + k.decor->tag_suffix.size() * 3 + 24;
        // Escaping grows a byte to at most six.
        if (props + k.text().size() * 6 + 2 <= kMaxSimpleKey) return true;
        const size_t mark = out_.size();
        key_text(k, in_flow, true);
        const size_t length = out_.size() - mark;
        out_.resize(mark);
        return length <= kMaxSimpleKey;
    }

    // ---- flow context ------------------------------------------------------

    void flow_node(const Node& node, size_t depth, size_t cont, size_t width, bool guard_quotes) {
        if (!enter(depth)) return;
        switch (node.kind) {
            case NodeKind::Scalar:
                props_inline(node);
                flow_scalar(node, cont, width, guard_quotes);
                return;
            case NodeKind::Null:
                props_inline(node);
                out_.append("null");
                return;
            case NodeKind::Alias:
                out_.push_back('*');
                out_.append(node.text());
                return;
            case NodeKind::Mapping:
            case NodeKind::Sequence:
                open_flow(node, depth, cont, width, false, {}, guard_quotes);
                return;
        }
    }

    void flow_scalar(const Node& s, size_t cont, size_t width, bool guard_quotes) {
        const std::string_view t = s.text();
        switch (s.style) {
            case ScalarStyle::Plain:
                if (t.empty()) {
                    // Properties alone (an empty item without them makes its
                    // sequence block, see flow_writable).
                    if (!has_props(s)) out_.append("''");
                } else if (!plain_ok(t, true, guard_quotes)) {
                    emit::append_double_quoted(out_, t);
                }
                else if (width != 0 && t.size() > width) emit::append_plain_folded(out_, t, width, cont);
                else out_.append(t);
                return;
            case ScalarStyle::SingleQuoted:
                if (emit::single_quote_allowed(t)) emit::append_single_quoted(out_, t);
                else emit::append_double_quoted(out_, t);
                return;
            default:
                emit::append_double_quoted(out_, t);
                return;
        }
    }

    // ---- properties, lines and comments ------------------------------------

    // "&anchor !tag " before a node on the same line.
    void props_inline(const Node& n) {
        if (n.has_anchor()) {
            out_.push_back('&');
            out_.append(n.decor->anchor);
            out_.push_back(' ');
        }
        if (n.has_tag()) {
            emit::append_tag(out_, n.decor->tag_handle, n.decor->tag_suffix);
            out_.push_back(' ');
        }
    }

    // " &anchor !tag" after a key's colon or a dash.
    void props_after(const Node& n) {
        if (n.has_anchor()) {
            out_.append(" &");
            out_.append(n.decor->anchor);
        }
        if (n.has_tag()) {
            out_.push_back(' ');
            emit::append_tag(out_, n.decor->tag_handle, n.decor->tag_suffix);
        }
    }

    void begin_line(size_t n) {
        entry_line_ = out_.size();
        out_.append(n, ' ');
    }

    void end_line(LineComment comment) {
        if (comment.present) line_comment(comment.text);
        out_.push_back('\n');
    }

    void append_comment_text(std::string& to, std::string_view text) {
        for (char c : text) to.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }

    void comment_line(size_t n, std::string_view text) {
        out_.append(n, ' ');
        out_.append("# ");
        append_comment_text(out_, text);
        out_.push_back('\n');
        comment_end_ = out_.size();
    }

    // The last line written is a comment line. The loader keeps only the last of
    // consecutive comment lines, so a second one must not follow directly.
    bool after_comment_line() const { return comment_end_ == out_.size(); }

    // "  # text" at the end of the current line, or, when the loader's scanner
    // would not find it there, a comment line above the line the entry began on.
    void line_comment(std::string_view text) {
        const size_t nl = out_.rfind('\n');
        const size_t start = nl == std::string::npos ? 0 : nl + 1;
        if (!emit::line_hides_comment(std::string_view(out_).substr(start))) {
            out_.append("  # ");
            append_comment_text(out_, text);
            return;
        }
        size_t indent = 0;
        while (entry_line_ + indent < out_.size() && out_[entry_line_ + indent] == ' ') ++indent;
        std::string line(indent, ' ');
        line.append("# ");
        append_comment_text(line, text);
        line.push_back('\n');
        out_.insert(entry_line_, line);
        entry_line_ += line.size();
    }

    const size_t max_depth_;
    const size_t width_;
    const size_t block_step_;
    const size_t map_step_;
    const size_t seq_step_;
    const size_t offset_;
    bool sort_keys_;
    const bool empty_stand_in_;  // '' may stand for an empty plain scalar

    std::string out_;
    std::vector<Frame> stack_;
    std::vector<uint32_t> order_;
    std::vector<const Node*> walk_;
    const Node* memo_node_ = nullptr;
    LineComment memo_line_;
    bool memo_writable_ = false;
    size_t comment_end_ = kNone;  // end of the last comment line written
    bool after_key_ = false;      // writing a value on its key's line
    size_t entry_line_ = 0;  // where the line of the current entry began
    bool failed_ = false;
};

Failure depth_failure(size_t max_depth) {
    const std::string limit = std::to_string(max_depth);
    return keyed_failure(ErrorKind::MaxDepth, "max-depth-exceeded", {{"max_depth", limit}});
}

// Indentation beyond any sensible layout would only exhaust memory.
bool check_indents(const EmitOptions& o, Failure& failure) {
    struct Named {
        const char* name;
        size_t value;
    };
    const Named all[] = {{"indent_size", o.indent_size},
                         {"indent_mapping", o.mapping_step()},
                         {"indent_sequence", o.sequence_step()},
                         {"indent_offset", o.root_indent()}};
    for (const Named& n : all) {
        if (n.value <= kMaxEmitIndent) continue;
        const std::string detail =
            std::string(n.name) + " too large: " + std::to_string(n.value) + " (max=" + std::to_string(kMaxEmitIndent) + ")";
        failure = keyed_failure(ErrorKind::Serialize, "yaml-serialize-error", {{"detail", detail}});
        return false;
    }
    return true;
}

template <typename Body>
Result<std::string> run_emitter(const EmitOptions& options, Body body) {
    try {
        Failure failure{ErrorKind::Serialize, std::string()};
        if (!check_indents(options, failure)) return failure;
        Emitter e(options);
        body(e);
        if (e.failed()) return depth_failure(options.max_depth);
        return std::move(e.text());
    } catch (const std::bad_alloc&) {
        return Failure{ErrorKind::NoMemory, "out of memory"};
    } catch (const std::length_error&) {
        return Failure{ErrorKind::NoMemory, "out of memory"};
    }
}

}  // namespace

Result<std::string> emit_yaml(const Node& root, const EmitOptions& options) {
    return run_emitter(options, [&](Emitter& e) {
        e.document(root, options.explicit_start);
        if (options.explicit_end && !e.failed()) e.text().append("...\n");
    });
}

Result<std::string> emit_sequence_item(const Node& item, size_t indent, size_t depth, const EmitOptions& options) {
    return run_emitter(options, [&](Emitter& e) { e.sequence_item(item, indent, depth); });
}

Result<std::string> emit_mapping_entry(const Node& key, const Node& value, size_t indent, size_t depth,
                                       const EmitOptions& options) {
    return run_emitter(options, [&](Emitter& e) { e.mapping_entry(key, value, indent, depth); });
}

std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Shortest round-trip digits in fixed notation; the longest double
    // (5e-324) takes 326 characters.
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, result.ptr);
    if (text.find('.') == std::string::npos) text.append(".0");
    return text;
}

ScalarStyle string_scalar_style(std::string_view text) {
    if (resolve_scalar(text, ScalarStyle::Plain, Schema::Yaml11).kind == ResolvedScalar::Kind::String) {
        return ScalarStyle::Plain;
    }
    if (emit::quoted_reads_as_string(text)) return ScalarStyle::DoubleQuoted;
    return emit::block_allowed(text) ? ScalarStyle::Literal : ScalarStyle::DoubleQuoted;
}

}  // namespace tessel
