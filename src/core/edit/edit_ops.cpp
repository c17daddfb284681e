/*
 * Edits a loaded document's node tree (set, delete, append, insert, rename) and, while a splice
 * state exists, describes the changed text as an EditRegion folded into that state. Each edit
 * calls prepare_splice before walking its path, so splicing is decided once per record; EditLines
 * then gives line arithmetic over the splice base text, or over an empty text when there is none.
 * Regions start out spliceable only when the walked chain allows it and are refused under many
 * layout conditions; fold drops the splice state when apply_region does not accept a region. flush
 * then either splices the pieces or emits the whole tree, and snapshots save the root, splice
 * state and source so a later pop can bring them back.
 */
#include "core/edit/edit_ops.h"

#include <optional>

#include "core/edit/region.h"
#include "core/emit/emitter.h"
#include "core/messages/messages.h"
#include "core/schema/schema.h"
#include "core/text/whitespace.h"

namespace tessel {

namespace {

// Every edit failure uses the one message key "edit-error", with the specific reason as its
// detail.
Failure edit_failure(std::string_view detail) {
    return Failure{ErrorKind::Edit, messages::format("edit-error", {{"detail", detail}})};
}

// Splicing is considered once, at the first edit after loading or reparse.
void prepare_splice(DocumentRecord& doc) {
    // An existing splice state, or an earlier check that found none, skips consideration.
    if (doc.splice_checked || doc.splice) return;
    doc.splice_checked = true;
    std::optional<SpliceState> state = consider_splicing(doc.root, doc.source, doc.layout_proven);
    doc.layout_proven = false;  // said of the tree as loaded
    if (state) doc.splice = std::move(*state);
}

// Line arithmetic over the text that source ranges refer to. Without a splice
// state the regions are never used, so no index of the text is built.
class EditLines {
public:
    // With a splice state, ranges refer to its base text and its cached line index; otherwise
    // empty_ holds an index over an empty view so that math_ always has one to use.
    explicit EditLines(DocumentRecord& doc) {
        if (doc.splice) {
            text_ = doc.splice->base->view();
            index_ = &doc.splice->lines();
        } else {
            empty_.emplace(std::string_view());
            index_ = &*empty_;
        }
        math_.emplace(*index_, text_);
    }
    const LineMath& math() const { return *math_; }
    std::string_view text() const { return text_; }

private:
    // index_ points either into the splice state or at empty_, and math_ is built last, over
    // *index_ and text_.
    std::string_view text_;
    std::optional<LineIndex> empty_;
    const LineIndex* index_ = nullptr;
    std::optional<LineMath> math_;
};

// True when `t` holds any listed indicator character or any Unicode space; such text never takes
// over an old non-plain style. For example, "a b" is true because of its space.
bool has_space_or_indicator(std::string_view t) {
    static constexpr std::string_view indicators = ":{}[],&#*!|>";
    for (size_t i = 0; i < t.size(); ++i) {
        if (indicators.find(t[i]) != std::string_view::npos) return true;
        if (unicode_space_at(t, i)) return true;
    }
    return false;
}

// Only the resolved kind is compared, not the value: "1" and "2" both resolve as Int.
bool same_resolution(std::string_view text, ScalarStyle a, ScalarStyle b, Schema schema) {
    ResolvedScalar x = resolve_scalar(text, a, schema), y = resolve_scalar(text, b, schema);
    return x.kind == y.kind;
}

// A replacement takes its presentation from the node it replaces, as long as
// that presentation reads back as the same value (an old literal style would
// turn a new number into a string).
Node adopt_style(const Node& fresh, const Node& old, Schema schema) {
    // A replacing scalar keeps the old decor and chomping, and its copied source range is cleared.
    if (fresh.kind == NodeKind::Scalar && old.kind == NodeKind::Scalar) {
        Node out = fresh;
        out.decor = old.decor;
        out.chomping = old.chomping;
        out.clear_range();
        // A non-plain fresh style wins. A plain fresh scalar takes the old style only when that
        // style is not plain, the text is non-empty without spaces or indicators, and both styles
        // give the same kind; a plain "42" over a literal block scalar would turn Int into String,
        // so it stays plain.
        if (fresh.style != ScalarStyle::Plain)
            out.style = fresh.style;
        else if (old.style == ScalarStyle::Plain || fresh.text().empty() || has_space_or_indicator(fresh.text()) ||
                 !same_resolution(fresh.text(), fresh.style, old.style, schema))
            out.style = ScalarStyle::Plain;
        else
            out.style = old.style;
        return out;
    }
    if ((fresh.kind == NodeKind::Mapping && old.kind == NodeKind::Mapping) ||
        (fresh.kind == NodeKind::Sequence && old.kind == NodeKind::Sequence)) {
        Node out = fresh;
        out.decor = old.decor;
        // A collection stays in flow style if either the new or the old one was flow.
        out.flow_style = fresh.flow_style || old.flow_style;
        out.clear_range();
        return out;
    }
    // When the kinds differ, the fresh node is used as given, without the old decor.
    return fresh;
}

// For rendering into a region: a standalone comment attached to the node that
// starts the region stands on the lines above it, which the region keeps.
Node without_leading_comment(const Node& n, Arena& arena) {
    // Only a standalone comment is dropped; a trailing comment on the node's line stays in the
    // rendered text.
    if (!n.has_comment() || !n.decor->comment_standalone) return n;
    Node out = n;
    NodeDecor& d = decor_of(out, arena);
    d.has_comment = false;
    d.comment = {};
    return out;
}

Node compact_item_for_render(const Node& item, Arena& arena) {
    // Only a mapping item whose first key has a comment needs a copy; its children go into a fresh
    // array, so the change to key(0) touches only the copy.
    if (item.kind != NodeKind::Mapping || item.count == 0 || !item.key(0).has_comment()) return item;
    Node out = item;
    out.children = arena.allocate_array<Node>(item.count);
    for (uint32_t i = 0; i < item.count; ++i) out.children[i] = item.children[i];
    out.capacity = out.count;
    out.key(0) = without_leading_comment(item.key(0), arena);
    return out;
}

// Whether the lines after `o` up to the next content line are blank but hold a tab:
// after a rewritten block scalar such a line would read as bad indentation.
bool tab_blank_lines_after(std::string_view text, uint64_t o) {
    // For example, "\t\n  x" returns true and "  x\t" returns false, because the scan stops at the
    // first character other than space, tab or newline.
    bool tab = false;
    for (uint64_t i = o; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\t') tab = true;
        else if (c != ' ' && c != '\n') return tab;
    }
    return tab;
}

// When `text` may end with a block scalar (a line ends with "|" or ">" and its
// indicators), the indentation its content has: the lines of the base text
// that follow must stay below it. With an indentation indicator that is the
// header line's indentation plus the indicator; otherwise the least indentation
// of the lines after the header, or zero when no line follows.
std::optional<size_t> trailing_block_indent(std::string_view text) {
    // Every "|" or ">" followed only by indicator characters up to a newline or the end is a
    // candidate header, and the last one wins.
    size_t header = std::string_view::npos;
    size_t explicit_step = 0;
    for (size_t i = text.find_first_of("|>"); i != std::string_view::npos; i = text.find_first_of("|>", i + 1)) {
        size_t j = i + 1, step = 0;
        while (j < text.size() && (text[j] == '-' || text[j] == '+' || (text[j] >= '0' && text[j] <= '9'))) {
            if (text[j] >= '1' && text[j] <= '9') step = static_cast<size_t>(text[j] - '0');
            ++j;
        }
        // Any other character after the indicators, such as "a|b", means this is not a header.
        if (j == text.size() || text[j] == '\n') {
            header = j;
            explicit_step = step;
        }
    }
    if (header == std::string_view::npos) return std::nullopt;
    // For example, "a: |2\n" finds the header at offset 5 with step 2 on a line indented 0, giving
    // 2.
    if (explicit_step) {
        // `header` is the offset of the newline or the end, so searching from header - 1 finds the
        // newline before the header line.
        size_t line = text.rfind('\n', header == 0 ? 0 : header - 1);
        line = line == std::string_view::npos ? 0 : line + 1;
        size_t indent = 0;
        while (line + indent < header && text[line + indent] == ' ') ++indent;
        return indent + explicit_step;
    }
    std::optional<size_t> least;
    // For example, "k: |\n  x\n   y" gives 2. Lines of spaces only do not count, because the
    // condition needs a character after the spaces.
    for (size_t i = header + 1; i < text.size();) {
        size_t nl = text.find('\n', i);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        size_t indent = 0;
        while (i + indent < end && text[i + indent] == ' ') ++indent;
        if (i + indent < end && (!least || indent < *least)) least = indent;
        i = end + 1;
    }
    return least.value_or(0);
}

// Whether a line after `o` would read as part of a block scalar whose content
// is indented by `indent`: a comment or content line at that indentation or
// deeper, or a blank line holding more spaces, before the next content line.
bool lines_join_block(std::string_view text, uint64_t o, size_t indent) {
    // For example, with indent 2: a blank line of 1 space continues the scan, "  # c" joins, and
    // "x: 1" ends the scan as not joining. A comment line shallower than the indent is skipped.
    for (uint64_t i = o; i < text.size();) {
        uint64_t j = i;
        while (j < text.size() && text[j] == ' ') ++j;
        size_t width = static_cast<size_t>(j - i);
        bool blank = j == text.size() || text[j] == '\n';
        // A tab right after the leading spaces counts as joining.
        if (j < text.size() && text[j] == '\t') return true;
        // Blank lines need strictly more spaces than the indentation, while comment and content
        // lines need as many or more.
        if (blank ? width > indent : width >= indent) return true;
        if (!blank && text[j] != '#') return false;  // the next content line, which ends the scalar
        size_t nl = text.find('\n', j);
        if (nl == std::string_view::npos) return false;
        i = nl + 1;
    }
    return false;
}

// Folds the region into the splice state, and drops the state when the region is refused.
void fold(DocumentRecord& doc, EditRegion region) {
    // Without a splice state nothing is folded, and flush emits the whole tree.
    if (!doc.splice) return;
    std::string_view base = doc.splice->base->view();
    // These checks on the base text after region.end can only refuse the region; apply_region
    // judges the rest.
    if (tab_blank_lines_after(base, region.end)) region.spliceable = false;
    // For example, region text "k: |\n  v" has indent 2, so a following base line "  # note" would
    // read as part of the new scalar.
    if (std::optional<size_t> indent = trailing_block_indent(region.text))
        if (lines_join_block(base, region.end, *indent)) region.spliceable = false;
    // A block scalar that keeps its trailing line breaks would take in the blank lines after it.
    bool keeps = region.text.find("|+") != std::string::npos || region.text.find(">+") != std::string::npos;
    if (keeps && region.end < base.size() && (base[region.end] == '\n' || base[region.end] == ' '))
        region.spliceable = false;
    // A region that is not accepted drops the whole splice state, so later edits and flush work
    // from the tree alone.
    if (!apply_region(*doc.splice, region)) doc.splice.reset();
}

// The dirty flag is what makes flush write new text; the revision counts successful edits.
void succeed(DocumentRecord& doc) {
    doc.revision += 1;
    doc.dirty = true;
}

struct ChainInfo {
    bool spliceable = false;
    CompactItem compact;
    std::vector<Node*> chain;
};

// Walks the whole path, or the path without its last segment when that segment does not exist yet
// (a new key). If both walks fail, the result stays unspliceable with an empty chain.
ChainInfo chain_info(DocumentRecord& doc, const EditPath& path, const LineMath& m) {
    ChainInfo info;
    WalkResult w = walk_path(doc.root, path, path.size());
    // The size guard keeps an empty path at zero segments.
    if (!w.ok) w = walk_path(doc.root, path, path.size() ? path.size() - 1 : 0);
    if (!w.ok) return info;
    info.spliceable = spliceable_chain(w.chain);
    info.compact = find_compact_item(m, w.chain);
    info.chain = std::move(w.chain);
    return info;
}

// The collection that holds the path's last segment, and the chain facts its region needs.
struct EditParent {
    Node* node = nullptr;
    ChainInfo info;
};

// Walks every segment but the last, so the path must not be empty: edit_set handles an empty path
// earlier, and delete and rename return before calling this.
Result<EditParent> edit_parent(DocumentRecord& doc, const EditPath& path, const LineMath& m) {
    WalkResult walk = walk_path(doc.root, path, path.size() - 1);
    if (!walk.ok) return edit_failure(walk.detail);
    Node* parent = walk.chain.back();
    if (parent->kind == NodeKind::Alias) return edit_failure("cannot-edit-alias");
    return EditParent{parent, chain_info(doc, path, m)};
}

// One default EmitOptions shared by every render in this file.
const EmitOptions kDefaults{};

// Renders a changed pair into `region`: the whole compact item when the pair
// lives in one, else the entry's lines at the key's column. `key_for_render`
// and `value` are what the entry now holds; `old_key` locates it in the text.
Result<std::string> render_changed_entry(const ChainInfo& info, const LineMath& m, const Node& old_key,
                                         const EntrySpan& span, const Node& key_for_render, const Node& value,
                                         size_t depth, Arena& arena, EditRegion& region) {
    Result<std::string> text = std::string();
    // The compact branch renders the whole item from the tree through info.chain, so the tree must
    // already hold the change when this is called.
    if (info.compact.found) {
        text = emit_sequence_item(compact_item_for_render(*info.chain[info.compact.position], arena),
                                  info.compact.indent, depth, kDefaults);
        region.start = info.compact.start;
        region.end = info.compact.end;
        // A keep_prefix rejection only refuses the region; the rendered text is still returned and
        // the tree edit stands.
        if (text.ok() && !m.keep_prefix(region.start, info.compact.indent, text.value())) region.spliceable = false;
    } else {
        // A key without a range has no column in the text, so the span's recorded indent is used
        // instead.
        uint64_t column = old_key.has_range ? m.column(span.start) : span.indent;
        text = emit_mapping_entry(key_for_render, value, column, depth, kDefaults);
        region.start = m.line_start(span.start);
        region.end = span.after;
        if (text.ok() && !m.keep_prefix(span.start, column, text.value())) region.spliceable = false;
    }
    return text;
}


// A path renders at the depth of its parent; for example, ["a", "b"] gives 1 and ["a"] gives 0.
size_t render_depth(const EditPath& path) { return path.empty() ? 0 : path.size() - 1; }

// For example, -1 with length 3 gives 2, and -4 gives -1; callers check the range.
int64_t effective_index(int64_t index, size_t len) { return index < 0 ? index + static_cast<int64_t>(len) : index; }

}  // namespace

Status edit_set(DocumentRecord& doc, const EditPath& path, const Node& value) {
    // prepare_splice must run before EditLines, which reads doc.splice.
    prepare_splice(doc);
    EditLines lines(doc);
    const LineMath& m = lines.math();
    if (path.empty()) {
        // Replacing the root rewrites the whole base text, from 0 to its size, with the emitted
        // value.
        Result<std::string> text = emit_yaml(value, kDefaults);
        if (!text.ok()) return edit_failure(text.failure().message);
        EditRegion region{EditRegion::Kind::Replace, std::move(text.value()), 0, lines.text().size(), true};
        region.spliceable = spliceable_chain({&doc.root});
        doc.root = value;
        fold(doc, region);
        succeed(doc);
        return ok_status();
    }
    if (doc.root.kind == NodeKind::Null) {
        // The empty mapping stays even if the edit then fails; the text must follow it.
        doc.root = make_mapping(false);
        // Dropping the splice state and setting dirty makes flush emit the tree, so the text shows
        // the new mapping.
        doc.splice.reset();
        doc.dirty = true;
    }
    Result<EditParent> found = edit_parent(doc, path, m);
    if (!found.ok()) return found.failure();
    Node& parent = *found->node;
    const ChainInfo& info = found->info;
    const PathSegment& last = path.back();
    size_t d = render_depth(path);
    Arena& arena = doc.edit_arena();

    if (parent.kind == NodeKind::Sequence && last.is_index) {
        // Negative indexes count from the end, and anything still outside [0, count) fails before
        // the tree changes.
        int64_t at = effective_index(last.index, parent.count);
        if (at < 0 || at >= static_cast<int64_t>(parent.count))
            return edit_failure("index-out-of-range-edit:" + last.display());
        Node& slot = parent.children[at];
        Node fresh = adopt_style(value, slot, doc.schema);
        // An item without a range falls back to offset 0 for the line arithmetic.
        uint64_t s = slot.has_range ? slot.start : 0, e = slot.has_range ? slot.end() : 0;
        uint64_t column = m.item_column(s);
        // The standalone comment is left out of the rendered item because it stays on the lines
        // above the region.
        Result<std::string> text = emit_sequence_item(without_leading_comment(fresh, arena), column, d, kDefaults);
        if (!text.ok()) return edit_failure(text.failure().message);
        EditRegion region{EditRegion::Kind::Replace, std::move(text.value()), m.line_start(s), m.line_after(s, e),
                          info.spliceable};
        if (!item_placed(slot) || !m.keep_prefix(s, column, region.text)) region.spliceable = false;
        // The slot is overwritten only after rendering succeeds, so a failed render leaves the
        // item unchanged.
        slot = fresh;
        fold(doc, region);
        succeed(doc);
        return ok_status();
    }
    if (parent.kind == NodeKind::Mapping && !last.is_index) {
        ptrdiff_t at = find_edit_key(parent, last.key);
        if (at >= 0) {
            size_t i = static_cast<size_t>(at);
            // A copy of the old value, so it can be put back if rendering fails.
            Node old = parent.value(i);
            const Node& key = parent.key(i);
            EntrySpan span = entry_span(m, key, old);
            Node fresh = adopt_style(value, old, doc.schema);
            // The value is assigned before rendering because a compact item is rendered from the
            // tree itself.
            parent.value(i) = fresh;
            // An entry whose key or value came from an earlier edit has no place in the base text.
            EditRegion region{EditRegion::Kind::Replace, {}, 0, 0, info.spliceable && key.has_range && old.has_range};
            Result<std::string> text = render_changed_entry(info, m, key, span, without_leading_comment(key, arena),
                                                            fresh, d, arena, region);
            if (!text.ok()) {
                parent.value(i) = old;  // a failed edit leaves the tree as it was
                return edit_failure(text.failure().message);
            }
            region.text = std::move(text.value());
            fold(doc, region);
            succeed(doc);
            return ok_status();
        }
        // A new key goes after the last pair, at that pair's key column; in an empty mapping it is
        // inserted at offset 0 in column 0.
        Node key = make_scalar(arena.copy(last.key));
        uint64_t x = 0, column = 0;
        if (parent.pair_count()) {
            const Node& k = parent.key(parent.pair_count() - 1);
            const Node& v = parent.value(parent.pair_count() - 1);
            uint64_t ks = k.has_range ? k.start : 0;
            // The insertion point is the line after the last value when that value has a range,
            // and otherwise the line after its key.
            x = v.has_range ? m.line_after(v.start, v.end()) : m.next_line_start(ks);
            column = k.has_range ? m.column(ks) : m.indent_at(ks);
        }
        Result<std::string> text = emit_mapping_entry(key, value, column, d, kDefaults);
        if (!text.ok()) return edit_failure(text.failure().message);
        EditRegion region{EditRegion::Kind::Insert, std::move(text.value()), x, x, info.spliceable};
        if (parent.pair_count() &&
            (!parent.key(parent.pair_count() - 1).has_range || !ends_in_base_text(parent.value(parent.pair_count() - 1))))
            region.spliceable = false;
        // The key and the unadapted value are appended only after rendering succeeds.
        append_child(parent, key, arena);
        append_child(parent, value, arena);
        fold(doc, region);
        succeed(doc);
        return ok_status();
    }
    // Any other pairing fails: an index into a mapping, a key into a sequence, or a scalar parent.
    return edit_failure("create-needs-mapping");
}

Status edit_delete(DocumentRecord& doc, const EditPath& path) {
    // The root itself cannot be deleted.
    if (path.empty()) return edit_failure("edit-error");
    prepare_splice(doc);
    EditLines lines(doc);
    const LineMath& m = lines.math();
    Result<EditParent> found = edit_parent(doc, path, m);
    if (!found.ok()) return found.failure();
    Node& parent = *found->node;
    const ChainInfo& info = found->info;
    const PathSegment& last = path.back();
    // A non-zero `after` is set only for a mapping entry, whose span has its own end; sequence
    // items use the line after their range.
    uint64_t s = 0, e = 0, after = 0;
    bool spliceable = info.spliceable;
    if (parent.kind == NodeKind::Mapping && !last.is_index) {
        ptrdiff_t at = find_edit_key(parent, last.key);
        if (at < 0) return edit_failure("missing-path");
        size_t i = static_cast<size_t>(at);
        EntrySpan span = entry_span(m, parent.key(i), parent.value(i));
        if (!parent.key(i).has_range || !parent.value(i).has_range) spliceable = false;
        s = span.start;
        e = span.end;
        after = span.after;
        // When the compact item is this mapping itself, its first pair shares the dash line and
        // cannot be cut out alone.
        if (info.compact.found && info.compact.position + 2 == info.chain.size() && i == 0) spliceable = false;
        // A first pair sharing its line with a dash cannot go without the dash.
        if (!m.plain_prefix(s, m.column(s))) spliceable = false;
        mapping_remove_at(parent, i);
    } else if (parent.kind == NodeKind::Sequence && last.is_index) {
        int64_t at = effective_index(last.index, parent.count);
        if (at < 0 || at >= static_cast<int64_t>(parent.count)) return edit_failure("index-out-of-range-edit");
        const Node& item = parent.children[at];
        if (item.has_range) {
            s = item.start;
            e = item.end();
        }
        if (!item_placed(item)) spliceable = false;
        if (!m.plain_prefix(s, m.item_column(s))) spliceable = false;
        // Shifts the items after `at` down one slot and then shrinks the count.
        std::memmove(static_cast<void*>(&parent.children[at]), &parent.children[at + 1],
                     sizeof(Node) * (parent.count - static_cast<uint32_t>(at) - 1));
        parent.count -= 1;
    } else {
        return edit_failure("missing-path");
    }
    // An emptied block collection has no block form: the text would read back as null.
    if (parent.count == 0) spliceable = false;
    uint64_t a = m.line_start(s), b = after ? after : m.line_after(s, e);
    // The region runs from the line start, widened by extend_over_comments, up to `b`.
    EditRegion region{EditRegion::Kind::Delete, {}, m.extend_over_comments(a), b, spliceable};
    fold(doc, region);
    succeed(doc);
    return ok_status();
}

namespace {

// `failure` is meaningful only when `ok` is false.
struct Target {
    bool ok = false;
    Failure failure{ErrorKind::Edit, {}};
    Node* seq = nullptr;
    std::vector<Node*> chain;
};

// The whole path must exist and end on a sequence; an alias is refused rather than followed.
Target find_sequence(DocumentRecord& doc, const EditPath& path) {
    Target t;
    WalkResult w = walk_path(doc.root, path, path.size());
    if (!w.ok) {
        t.failure = edit_failure(w.detail);
        return t;
    }
    Node* n = w.chain.back();
    if (n->kind == NodeKind::Alias) {
        t.failure = edit_failure("cannot-edit-alias");
        return t;
    }
    if (n->kind != NodeKind::Sequence) {
        t.failure = edit_failure("not-a-sequence");
        return t;
    }
    t.ok = true;
    t.seq = n;
    t.chain = std::move(w.chain);
    return t;
}

// `at` lies in [0, count]. Below count, the text is inserted at the start of the displaced item's
// line, at its column; at count, it goes after the last item's lines. An empty sequence leaves the
// region unspliceable.
Status insert_item(DocumentRecord& doc, const EditPath& path, Target& t, size_t at, const Node& value,
                   EditLines& lines) {
    const LineMath& m = lines.math();
    Node& seq = *t.seq;
    size_t d = render_depth(path);
    EditRegion region{EditRegion::Kind::Insert, {}, 0, 0, false};
    if (seq.count > 0) {
        region.spliceable = spliceable_chain(t.chain);
        Result<std::string> text = std::string();
        if (at < seq.count) {
            const Node& displaced = seq.children[at];
            if (!item_placed(displaced)) region.spliceable = false;
            uint64_t s = displaced.has_range ? displaced.start : 0;
            uint64_t column = m.item_column(s);
            text = emit_sequence_item(value, column, d, kDefaults);
            region.start = region.end = m.line_start(s);
            if (!m.plain_prefix(s, column)) region.spliceable = false;
        } else {
            const Node& last = seq.children[seq.count - 1];
            if (!item_placed(last) || !ends_in_base_text(last)) region.spliceable = false;
            uint64_t s = last.has_range ? last.start : 0, e = last.has_range ? last.end() : 0;
            text = emit_sequence_item(value, m.item_column(s), d, kDefaults);
            region.start = region.end = m.line_after(s, e);
        }
        if (!text.ok()) return edit_failure(text.failure().message);
        region.text = std::move(text.value());
    } else {
        // Still render, so that a value the writer refuses fails the edit.
        Result<std::string> text = emit_sequence_item(value, 0, d, kDefaults);
        if (!text.ok()) return edit_failure(text.failure().message);
    }
    Arena& arena = doc.edit_arena();
    // Appending grows the array, and the loop then shifts items right. For example, [a, b, c] with
    // at 1 becomes [a, b, c, v], then [a, b, b, c], then [a, v, b, c].
    append_child(seq, value, arena);
    for (size_t i = seq.count - 1; i > at; --i) seq.children[i] = seq.children[i - 1];
    seq.children[at] = value;
    fold(doc, region);
    succeed(doc);
    return ok_status();
}

}  // namespace

Status edit_append(DocumentRecord& doc, const EditPath& path, const Node& value) {
    prepare_splice(doc);
    EditLines lines(doc);
    Target t = find_sequence(doc, path);
    if (!t.ok) return t.failure;
    // Appending is inserting at position count.
    return insert_item(doc, path, t, t.seq->count, value, lines);
}

Status edit_insert(DocumentRecord& doc, const EditPath& path, int64_t index, const Node& value) {
    prepare_splice(doc);
    EditLines lines(doc);
    Target t = find_sequence(doc, path);
    if (!t.ok) return t.failure;
    int64_t at = effective_index(index, t.seq->count);
    // `at` equal to count is allowed and appends; for example, -1 with 3 items inserts before the
    // last one.
    if (at < 0 || at > static_cast<int64_t>(t.seq->count)) return edit_failure("index-out-of-range-edit");
    return insert_item(doc, path, t, static_cast<size_t>(at), value, lines);
}

Status edit_rename(DocumentRecord& doc, const EditPath& path, std::string_view new_key) {
    if (path.empty()) return edit_failure("cannot-rename-root");
    prepare_splice(doc);
    EditLines lines(doc);
    const LineMath& m = lines.math();
    Result<EditParent> found = edit_parent(doc, path, m);
    if (!found.ok()) return found.failure();
    Node& parent = *found->node;
    const ChainInfo& info = found->info;
    const PathSegment& last = path.back();
    if (parent.kind != NodeKind::Mapping || last.is_index) return edit_failure("cannot-rename-complex-key");
    ptrdiff_t at = find_edit_key(parent, last.key);
    if (at < 0) return edit_failure("missing-path");
    size_t i = static_cast<size_t>(at);
    Node old_key = parent.key(i);
    if (old_key.kind != NodeKind::Scalar) return edit_failure("cannot-rename-complex-key");
    Arena& arena = doc.edit_arena();
    Node key = make_scalar(arena.copy(new_key));
    // When the new key equals the old one by value, the duplicate check is skipped, so renaming a
    // key to itself succeeds.
    if (!value_equal(key, old_key)) {
        for (size_t j = 0; j < parent.pair_count(); ++j)
            if (value_equal(parent.key(j), key)) return edit_failure("rename-key-exists");
    }
    const Node& value = parent.value(i);
    EntrySpan span = entry_span(m, old_key, value);
    size_t d = render_depth(path);
    // The key is set before rendering because of compact items, and it is restored if rendering
    // fails.
    parent.key(i) = key;
    EditRegion region{EditRegion::Kind::Replace, {}, 0, 0, info.spliceable && old_key.has_range && value.has_range};
    Result<std::string> text = render_changed_entry(info, m, old_key, span, key, value, d, arena, region);
    if (!text.ok()) {
        parent.key(i) = old_key;
        return edit_failure(text.failure().message);
    }
    region.text = std::move(text.value());
    fold(doc, region);
    succeed(doc);
    return ok_status();
}

Status flush(DocumentRecord& doc) {
    // A clean record keeps its source unchanged.
    if (!doc.dirty) return ok_status();
    std::string text;
    // Pieces in the splice state are spliced into the base text; otherwise the whole tree is
    // emitted, and only that path can fail.
    if (doc.splice && !doc.splice->pieces.empty()) {
        text = splice_text(*doc.splice);
    } else {
        Result<std::string> emitted = emit_yaml(doc.root, kDefaults);
        if (!emitted.ok())
            return Failure{ErrorKind::Serialize,
                           messages::format("yaml-serialize-error", {{"detail", emitted.failure().message}})};
        text = std::move(emitted.value());
    }
    // The new text becomes the source, and the splice state is dropped with it.
    doc.source = make_text(std::move(text));
    doc.splice.reset();
    doc.dirty = false;
    return ok_status();
}

void push_snapshot(DocumentRecord& doc) {
    Snapshot& snap = doc.snapshots.emplace_back();
    snap.arena = doc.pinning_arena();
    // The root is deep-cloned into an arena the snapshot holds, and the splice state is copied if
    // present.
    snap.root = clone_node(doc.root, *snap.arena, true);
    if (doc.splice) snap.splice.emplace(*doc.splice);
    snap.source = doc.source;
    snap.revision = doc.revision;
    snap.dirty = doc.dirty;
    snap.splice_checked = doc.splice_checked;
}

void pop_snapshot(DocumentRecord& doc, bool restore) {
    // Popping with no snapshot does nothing.
    if (doc.snapshots.empty()) return;
    if (restore) {
        Snapshot& snap = doc.snapshots.back();
        // The snapshot's arena becomes the record's arena, so the restored root's cloned nodes
        // stay owned.
        doc.replace_arena(snap.arena);
        doc.root = snap.root;
        doc.splice.swap(snap.splice);
        doc.source = snap.source;
        doc.revision = snap.revision;
        doc.dirty = snap.dirty;
        doc.splice_checked = snap.splice_checked;
    }
    // Without restore, the snapshot is simply discarded and the edits made since the push remain.
    doc.snapshots.pop_back();
}

}  // namespace tessel
