#include "core/edit/edit_ops.h"

#include <optional>

#include "core/edit/region.h"
#include "core/emit/emitter.h"
#include "core/messages/messages.h"
#include "core/schema/schema.h"
#include "core/text/whitespace.h"

namespace tessel {

namespace {

Failure edit_failure(std::string_view detail) {
    return Failure{ErrorKind::Edit, messages::format("edit-error", {{"detail", detail}})};
}

// Splicing is considered once, at the first edit after loading or reparse.
void prepare_splice(DocumentRecord& doc) {
    if (doc.splice_checked || doc.splice) return;
    doc.splice_checked = true;
    std::optional<SpliceState> state = consider_splicing(doc.root, doc.source);
    if (state) doc.splice = std::move(*state);
}

// Line arithmetic over the text that source ranges refer to. Without a splice
// state the regions are never used, so no index of the text is built.
class EditLines {
public:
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
    std::string_view text_;
    std::optional<LineIndex> empty_;
    const LineIndex* index_ = nullptr;
    std::optional<LineMath> math_;
};

bool has_space_or_indicator(std::string_view t) {
    static constexpr std::string_view indicators = ":{}[],&#*!|>";
    for (size_t i = 0; i < t.size(); ++i) {
        if (indicators.find(t[i]) != std::string_view::npos) return true;
        if (unicode_space_at(t, i)) return true;
    }
    return false;
}

bool same_resolution(std::string_view text, ScalarStyle a, ScalarStyle b, Schema schema) {
    ResolvedScalar x = resolve_scalar(text, a, schema), y = resolve_scalar(text, b, schema);
    return x.kind == y.kind;
}

// A replacement takes its presentation from the node it replaces, as long as
// that presentation reads back as the same value (an old literal style would
// turn a new number into a string).
Node adopt_style(const Node& fresh, const Node& old, Schema schema) {
    if (fresh.kind == NodeKind::Scalar && old.kind == NodeKind::Scalar) {
        Node out = fresh;
        out.decor = old.decor;
        out.chomping = old.chomping;
        out.clear_range();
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
        out.flow_style = fresh.flow_style || old.flow_style;
        out.clear_range();
        return out;
    }
    return fresh;
}

// For rendering into a region: a standalone comment attached to the node that
// starts the region stands on the lines above it, which the region keeps.
Node without_leading_comment(const Node& n, Arena& arena) {
    if (!n.has_comment() || !n.decor->comment_standalone) return n;
    Node out = n;
    NodeDecor& d = decor_of(out, arena);
    d.has_comment = false;
    d.comment = {};
    return out;
}

Node compact_item_for_render(const Node& item, Arena& arena) {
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
    bool tab = false;
    for (uint64_t i = o; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\t') tab = true;
        else if (c != ' ' && c != '\n') return tab;
    }
    return tab;
}

// Folds the region into the splice state, and drops the state when the region is refused.
void fold(DocumentRecord& doc, EditRegion region) {
    if (!doc.splice) return;
    std::string_view base = doc.splice->base->view();
    if (tab_blank_lines_after(base, region.end)) region.spliceable = false;
    // A block scalar that keeps its trailing line breaks would take in the blank lines after it.
    bool keeps = region.text.find("|+") != std::string::npos || region.text.find(">+") != std::string::npos;
    if (keeps && region.end < base.size() && (base[region.end] == '\n' || base[region.end] == ' '))
        region.spliceable = false;
    if (!apply_region(*doc.splice, region)) doc.splice.reset();
}

void succeed(DocumentRecord& doc) {
    doc.revision += 1;
    doc.dirty = true;
}

struct ChainInfo {
    bool spliceable = false;
    CompactItem compact;
    std::vector<Node*> chain;
};

ChainInfo chain_info(DocumentRecord& doc, const EditPath& path, const LineMath& m) {
    ChainInfo info;
    WalkResult w = walk_path(doc.root, path, path.size());
    if (!w.ok) w = walk_path(doc.root, path, path.size() ? path.size() - 1 : 0);
    if (!w.ok) return info;
    info.spliceable = spliceable_chain(w.chain);
    info.compact = find_compact_item(m, w.chain);
    info.chain = std::move(w.chain);
    return info;
}

const EmitOptions kDefaults{};

// Renders a changed pair into `region`: the whole compact item when the pair
// lives in one, else the entry's lines at the key's column. `key_for_render`
// and `value` are what the entry now holds; `old_key` locates it in the text.
Result<std::string> render_changed_entry(const ChainInfo& info, const LineMath& m, const Node& old_key,
                                         const EntrySpan& span, const Node& key_for_render, const Node& value,
                                         size_t depth, Arena& arena, EditRegion& region) {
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
    if (!doc.dirty) return ok_status();
    std::string text;
    if (doc.splice && !doc.splice->pieces.empty()) {
        text = splice_text(*doc.splice);
    } else {
        Result<std::string> emitted = emit_yaml(doc.root, kDefaults);
        if (!emitted.ok())
            return Failure{ErrorKind::Serialize,
                           messages::format("yaml-serialize-error", {{"detail", emitted.failure().message}})};
        text = std::move(emitted.value());
    }
    doc.source = make_text(std::move(text));
    doc.splice.reset();
    doc.dirty = false;
    return ok_status();
}

void push_snapshot(DocumentRecord& doc) {
    Snapshot& snap = doc.snapshots.emplace_back();
    snap.arena = doc.pinning_arena();
    snap.root = clone_node(doc.root, *snap.arena, true);
    if (doc.splice) snap.splice.emplace(*doc.splice);
    snap.source = doc.source;
    snap.revision = doc.revision;
    snap.dirty = doc.dirty;
    snap.splice_checked = doc.splice_checked;
}

void pop_snapshot(DocumentRecord& doc, bool restore) {
    if (doc.snapshots.empty()) return;
    if (restore) {
        Snapshot& snap = doc.snapshots.back();
        doc.replace_arena(snap.arena);
        doc.root = snap.root;
        doc.splice.swap(snap.splice);
        doc.source = snap.source;
        doc.revision = snap.revision;
        doc.dirty = snap.dirty;
        doc.splice_checked = snap.splice_checked;
    }
    doc.snapshots.pop_back();
}

}  // namespace tessel
