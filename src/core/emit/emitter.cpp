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
// Comments: a standalone comment goes on its own line above the line where its
// node starts (for a block collection under a key or a dash: above its first
// entry); an inline comment ends the line of its node, or the header line of a
// block scalar. A line whose text would hide the comment from the loader's
// comment scanner gets the comment on its own line above it instead.
//
// Collections are written by a loop over an explicit frame stack; every
// function that meets a collection pushes a frame and returns.
#include "core/emit/emitter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/emit/scalar_text.h"
#include "core/messages/messages.h"
#include "core/schema/schema.h"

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
          sort_keys_(options.sort_keys) {
        stack_.reserve(64);
    }

    void document(const Node& root) {
        if (!enter(0)) return;
        const size_t n = offset_;
        if (value_inline(root)) {
            if (has_standalone_comment(root)) comment_line(n, root.decor->comment);
            begin_line(n);
            inline_node(root, n, 0, true, inline_comment_of(root));
        } else {
            if (root.has_comment()) comment_line(n, root.decor->comment);
            if (has_props(root)) {
                begin_line(n);
                props_inline(root);
                out_.push_back('\n');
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
        if (!simple_key(k, false)) {
            f.explicit_value = true;
            item(k, "? ", n, d, map_step_);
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
        flow_node(node, f.depth + 1, f.indent, f.width);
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
            out_.append(" : ");
            flow_node(v, d, cont, width);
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
            flow_node(k, d, cont, 0);
            return;
        }
        ++f.index;
        if (!enter(d)) return;
        key_text(k, true);
        out_.append(k.kind == NodeKind::Alias ? " : " : ": ");
        flow_node(v, d, cont, width);
    }

    void open_flow(const Node& node, size_t depth, size_t cont, size_t width, bool end_line, LineComment comment) {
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
    // or a flow collection whose content flow text can carry.
    bool value_inline(const Node& v) {
        if (is_leaf(v) || v.count == 0) return true;
        return v.flow_style && flow_writable(v);
    }

    // Flow text carries no comments, and no block scalar whose text would read
    // back as another type once quoted; a flow collection holding either is
    // written in block form instead.
    bool flow_writable(const Node& node) {
        if (&node == memo_node_) return memo_writable_;
        walk_.clear();
        for (uint32_t i = 0; i < node.count; ++i) walk_.push_back(&node.children[i]);
        bool ok = true;
        while (ok && !walk_.empty()) {
            const Node* c = walk_.back();
            walk_.pop_back();
            if (c->has_comment()) {
                ok = false;
            } else if (c->kind == NodeKind::Scalar) {
                if ((c->style == ScalarStyle::Literal || c->style == ScalarStyle::Folded) &&
                    !emit::quoted_reads_as_string(c->text())) {
                    ok = false;
                }
            } else if (c->is_collection()) {
                for (uint32_t i = 0; i < c->count; ++i) walk_.push_back(&c->children[i]);
            }
        }
        memo_node_ = &node;
        memo_writable_ = ok;
        return ok;
    }

    // A mapping written with its first entry on the line of the dash (or "? ",
    // ": "): no comment or properties of its own, scalar-like keys that fit a
    // simple key, and values that fit on their key's line.
    bool compact_mapping(const Node& m) {
        if (!m.is_mapping() || m.flow_style || m.count == 0 || m.has_comment() || has_props(m)) return false;
        for (size_t i = 0; i < m.pair_count(); ++i) {
            const Node& k = m.key(i);
            const Node& v = m.value(i);
            if (!is_leaf(k) || !simple_key(k, false)) return false;
            if (!is_leaf(v) && !v.flow_style) return false;
        }
        return true;
    }

    // A node after "- ", "? " or ": " at column n.
    void item(const Node& node, const char* indicator, size_t n, size_t depth, size_t step) {
        if (!enter(depth)) return;
        if (value_inline(node)) {
            if (has_standalone_comment(node)) comment_line(n, node.decor->comment);
            begin_line(n);
            out_.append(indicator);
            inline_node(node, n, depth, false, inline_comment_of(node));
            return;
        }
        if (compact_mapping(node)) {
            const size_t order = sorted_order(node);
            const size_t first = order == kNone ? 0 : order_[order];
            const Node& k = node.key(first);
            const Node& v = node.value(first);
            comments_above_entry(k, v, value_inline(v), n);
            begin_line(n);
            out_.append(indicator);
            const size_t pad = std::max<size_t>(step, 2) - 2;
            out_.append(pad, ' ');
            push_block(node, n + 2 + pad, depth, order, true);
            return;
        }
        begin_line(n);
        if (has_props(node)) {
            out_.push_back(indicator[0]);
            props_after(node);
        } else {
            out_.append(indicator);
        }
        out_.push_back('\n');
        const size_t nested = n + std::max<size_t>(step, 1);
        if (node.has_comment()) comment_line(nested, node.decor->comment);
        push_block(node, nested, depth, node.is_mapping() ? sorted_order(node) : kNone, false);
    }

    void comments_above_entry(const Node& k, const Node& v, bool inline_value, size_t n) {
        if (has_standalone_comment(k)) comment_line(n, k.decor->comment);
        if (!inline_value) return;
        if (has_standalone_comment(v)) comment_line(n, v.decor->comment);
        const LineComment kc = inline_comment_of(k);
        const LineComment vc = inline_comment_of(v);
        if (kc.present && vc.present && kc.text != vc.text) comment_line(n, kc.text);
    }

    // One block mapping entry with a simple key at column n; `continues` when
    // the line is already begun (first entry of a compact mapping).
    void entry(const Node& k, const Node& v, size_t n, size_t depth, bool continues) {
        if (!enter(depth)) return;
        const bool inline_value = value_inline(v);
        if (!continues) {
            comments_above_entry(k, v, inline_value, n);
            begin_line(n);
        }
        key_text(k, false);
        out_.append(k.kind == NodeKind::Alias ? " :" : ":");
        const LineComment kc = inline_comment_of(k);
        if (inline_value) {
            const LineComment vc = inline_comment_of(v);
            out_.push_back(' ');
            inline_node(v, n, depth, false, vc.present ? vc : kc);
            return;
        }
        props_after(v);
        end_line(kc);
        const size_t nested = n + (v.is_sequence() ? map_step_ : std::max<size_t>(map_step_, 1));
        if (v.has_comment()) comment_line(nested, v.decor->comment);
        push_block(v, nested, depth, v.is_mapping() ? sorted_order(v) : kNone, false);
    }

    // A node written on the current line: scalar, null, alias, empty or flow
    // collection. Ends the line (a flow collection's frame does it when it closes).
    void inline_node(const Node& node, size_t base, size_t depth, bool root, LineComment comment) {
        switch (node.kind) {
            case NodeKind::Scalar:
                block_scalar(node, base, root, comment);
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
                open_flow(node, depth, base + 2, comment.present ? 0 : width_, true, comment);
                return;
        }
        end_line(comment);
    }

    // A scalar in block context; `base` is the column of the enclosing block
    // level. An inline comment that must sit on a block scalar's header line is
    // written there and cleared.
    void block_scalar(const Node& s, size_t base, bool root, LineComment& comment) {
        props_inline(s);
        const std::string_view t = s.text();
        switch (s.style) {
            case ScalarStyle::Plain:
                if (t.empty()) {
                    // An empty document would read back as no scalar at all.
                    if (root) out_.append("''");
                } else if (!emit::plain_allowed(t, false)) {
                    emit::append_double_quoted(out_, t);
                } else if (width_ != 0 && !comment.present && t.size() > width_) {
                    emit::append_plain_folded(out_, t, width_, base + 2);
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
        if (!emit::block_allowed(t)) {
            emit::append_double_quoted(out_, t);
            return;
        }
        const bool folded = s.style == ScalarStyle::Folded && !emit::folded_ambiguous(t);
        const emit::BlockPlan plan = emit::plan_block(t, s.chomping);
        size_t body = base + block_step_;
        size_t indicator = 0;
        if (plan.needs_indent_indicator) {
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

    void key_text(const Node& k, bool in_flow) {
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
            else if (emit::plain_allowed(t, in_flow)) out_.append(t);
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
        key_text(k, in_flow);
        const size_t length = out_.size() - mark;
        out_.resize(mark);
        return length <= kMaxSimpleKey;
    }

    // ---- flow context ------------------------------------------------------

    void flow_node(const Node& node, size_t depth, size_t cont, size_t width) {
        if (!enter(depth)) return;
        switch (node.kind) {
            case NodeKind::Scalar:
                props_inline(node);
                flow_scalar(node, cont, width);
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
                open_flow(node, depth, cont, width, false, {});
                return;
        }
    }

    void flow_scalar(const Node& s, size_t cont, size_t width) {
        const std::string_view t = s.text();
        switch (s.style) {
            case ScalarStyle::Plain:
                if (t.empty()) out_.append("''");
                else if (!emit::plain_allowed(t, true)) emit::append_double_quoted(out_, t);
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
    }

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
    const bool sort_keys_;

    std::string out_;
    std::vector<Frame> stack_;
    std::vector<uint32_t> order_;
    std::vector<const Node*> walk_;
    const Node* memo_node_ = nullptr;
    bool memo_writable_ = false;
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
        if (options.explicit_start) e.text().append("---\n");
        e.document(root);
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
    if (resolve_scalar(text, ScalarStyle::DoubleQuoted, Schema::Core).kind == ResolvedScalar::Kind::String) {
        return ScalarStyle::DoubleQuoted;
    }
    return emit::block_allowed(text) ? ScalarStyle::Literal : ScalarStyle::DoubleQuoted;
}

}  // namespace tessel
