/*
 * Builds node trees from the parser's event stream, one per document. Each open collection has a
 * Frame, and its children wait in the shared scratch_ vector until the closing event copies them
 * into one arena array; mapping children are stored as key, value pairs. Along the way it attaches
 * comments scanned up front, anchors and tags, widens parser marks to the scalar's source range,
 * and drops or reports repeated keys. Every node start and finish goes to LayoutProof, which is
 * given up when a shape it cannot describe turns up. After the depth limit is hit, every later
 * node event is ignored.
 */
#include "core/load/document_builder.h"

#include <cstring>
#include <unordered_map>

#include "core/load/block_scalar.h"

namespace tessel {

namespace {
// Mappings up to this many pairs are checked for repeated keys by a scan;
// larger ones get a hash index so the check stays linear overall.
constexpr uint32_t kIndexThreshold = 16;

// Null keys are a null node, an empty scalar, "~", or "null" in any letter case (the | 0x20 folds
// only the case bit). Repeated null keys are never reported as duplicates.
bool is_null_key(const Node& key) {
    if (key.kind == NodeKind::Null) return true;
    if (key.kind != NodeKind::Scalar) return false;
    std::string_view t = key.text();
    if (t.empty() || t == "~") return true;
    if (t.size() != 4) return false;
    static const char lower[] = "null";
    for (int i = 0; i < 4; ++i)
        if ((t[i] | 0x20) != lower[i]) return false;
    return true;
}
}  // namespace

struct DocumentBuilder::Frame {
    bool mapping = false;
    bool flow = false;
    // A key is on scratch_ and waits for its value; the next child is that value.
    bool pending_key = false;
    size_t first_child = 0;  // index into scratch_
    uint64_t start = 0;
    uint64_t end_hint = 0;   // largest end offset among children with a range
    bool any_child_range = false;
    // Decoration of the collection itself, taken from its start event and handed to the node when
    // it closes.
    const NodeDecor* decor = nullptr;
    LayoutProof::Level layout;
    uint64_t gap_from = 0;  // mapping: where the text before the next key starts (its start, then the last value's end)
    std::unique_ptr<std::unordered_multimap<uint64_t, uint32_t>> index;  // key hash -> pair number
};

DocumentBuilder::DocumentBuilder(std::string_view text, Arena& arena, const LoadOptions& options)
    : text_(text), arena_(arena), options_(options), comments_(scan_comments(text)), proof_(text, options.prove_layout) {
    scratch_.reserve(64);
}

DocumentBuilder::~DocumentBuilder() = default;

void DocumentBuilder::on_event(const ParserEvent& ev) {
    switch (ev.type) {
        case EventType::StreamStart:
        case EventType::StreamEnd:
            break;
        case EventType::DocumentStart:
            proof_.begin_document();
            break;
        case EventType::DocumentEnd:
            // A document without a root pushes nothing to either vector, so documents_ and
            // layout_proven_ stay index-aligned.
            if (has_root_) {
                documents_.push_back(root_);
                layout_proven_.push_back(proof_.proven());
            }
            break;
        case EventType::Alias:
            if (!depth_exceeded_) {
                probe_start(ev, ev.start.offset, ev.start.column, false);
                add_node(make_alias(arena_.copy(ev.value)));
            }
            break;
        case EventType::Scalar:
            if (!depth_exceeded_) add_scalar(ev);
            break;
        case EventType::MappingStart:
        case EventType::SequenceStart:
            if (!depth_exceeded_) begin_collection(ev, ev.type == EventType::MappingStart);
            break;
        case EventType::MappingEnd:
        case EventType::SequenceEnd:
            if (!depth_exceeded_) end_collection(ev);
            break;
    }
    // Updated for every event, ignored ones included; adjust_scalar_range searches for a block
    // header starting here.
    last_event_end_ = ev.end.offset;
}

void DocumentBuilder::take_comments(uint64_t line, bool scalar, const CommentRecord*& standalone,
                                    const CommentRecord*& inline_rec) {
    standalone = nullptr;
    inline_rec = nullptr;
    size_t n = comments_.size();
    while (comment_cursor_ < n && comments_[comment_cursor_].line < line) {
        if (comments_[comment_cursor_].standalone) standalone = &comments_[comment_cursor_];
        ++comment_cursor_;
    }
    // An inline comment is shared by every scalar that starts on its line, so it stays unconsumed.
    if (scalar && comment_cursor_ < n && comments_[comment_cursor_].line == line &&
        !comments_[comment_cursor_].standalone)
        inline_rec = &comments_[comment_cursor_];
}

void DocumentBuilder::attach_decor(Node& node, const ParserEvent& ev, bool scalar) {
    const CommentRecord* standalone = nullptr;
    const CommentRecord* inline_rec = nullptr;
    if (!comments_.empty()) take_comments(ev.start.line, scalar, standalone, inline_rec);
    // An inline comment on the node's own line wins over a standalone one above it.
    const CommentRecord* chosen = inline_rec ? inline_rec : standalone;
    // Nodes with nothing to attach get no decor allocated.
    if (!chosen && !ev.has_anchor && !ev.has_tag) return;
    NodeDecor& d = decor_of(node, arena_);
    if (chosen) {
        d.has_comment = true;
        d.comment = chosen->text;  // points into the source, which the arena pins
        d.comment_standalone = chosen->standalone;
    }
    if (ev.has_anchor) {
        d.has_anchor = true;
        d.anchor = arena_.copy(ev.anchor);
    }
    if (ev.has_tag) {
        d.has_tag = true;
        // The two standard handles use literals; any other handle is copied into the arena because
        // the event's text is freed on the next parse.
        d.tag_handle = ev.tag_handle == "!!" ? std::string_view("!!")
                       : ev.tag_handle == "!" ? std::string_view("!")
                                              : arena_.copy(ev.tag_handle);
        d.tag_suffix = arena_.copy(ev.tag_suffix);
    }
}

void DocumentBuilder::adjust_scalar_range(const ParserEvent& ev, uint64_t& start, uint64_t& end,
                                          Chomping& chomping) const {
    start = ev.start.offset;
    end = ev.end.offset;
    chomping = Chomping::Clip;
    switch (ev.style) {
        case ScalarStyle::SingleQuoted:
        case ScalarStyle::DoubleQuoted: {
            // The parser's marks exclude the quotes; the node's range includes them.
            char q = ev.style == ScalarStyle::SingleQuoted ? '\'' : '"';
            if (start > 0 && start <= text_.size() && text_[start - 1] == q) --start;
            if (end < text_.size() && text_[end] == q) ++end;
            break;
        }
        case ScalarStyle::Literal:
        case ScalarStyle::Folded: {
            // The header lies between the previous event's end and the first content line. When it
            // is found, the range starts at the indicator and the chomping comes from the header.
            BlockHeader h = find_block_header(text_, last_event_end_, start);
            if (h.found) {
                start = h.offset;
                chomping = h.chomping;
            }
            // The parser's end mark is the next token's position: give back the
            // indentation before that token (spaces that end the text are the scalar's).
            if (end < text_.size() && text_[end] != '\n' && text_[end] != '\r')
                while (end > start && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
            // Trailing blank lines (no deeper than the content's indentation) hold part of
            // the value only when the scalar keeps them; otherwise they separate it from
            // what follows and stay outside its range.
            if (chomping != Chomping::Keep && end <= text_.size()) {
                // Measures the indentation of the first content line after the header, stepping
                // over lines of only spaces.
                size_t body = text_.find('\n', start);
                size_t indent = 0;
                for (size_t i = body == std::string_view::npos ? end : body + 1; i < end;) {
                    size_t n = 0;
                    while (i + n < end && text_[i + n] == ' ') ++n;
                    if (i + n < end && text_[i + n] != '\n') {
                        indent = n;
                        break;
                    }
                    i += n + 1;
                }
                // Drops trailing lines that are empty or all spaces no wider than that
                // indentation. For "k: |\n  a\n\n  \nnext", the end moves from "next" back to just
                // after "  a\n".
                while (end >= 2 && text_[end - 1] == '\n') {
                    size_t prev = text_.rfind('\n', end - 2);
                    if (prev == std::string_view::npos || prev < start) break;
                    std::string_view line = text_.substr(prev + 1, end - 1 - (prev + 1));
                    if (line.find_first_not_of(' ') != std::string_view::npos || line.size() > indent) break;
                    end = prev + 1;
                }
            }
            break;
        }
        default:
            break;
    }
    // Keeps the range non-negative when the adjustments cross.
    if (end < start) end = start;
}

void DocumentBuilder::add_scalar(const ParserEvent& ev) {
    Node n;
    n.kind = NodeKind::Scalar;
    n.style = ev.style;
    // Values that are the source bytes themselves point into the source.
    const char* base = text_.data();
    // Values that are source bytes are not copied. Decoded text lives in the parser's scratch
    // buffers, which are overwritten on the next event, so it is copied into the arena.
    bool inside = ev.value.data() >= base && ev.value.data() + ev.value.size() <= base + text_.size();
    n.set_text(inside ? ev.value : arena_.copy(ev.value));
    uint64_t start = 0, end = 0;
    adjust_scalar_range(ev, start, end, n.chomping);
    attach_decor(n, ev, true);
    n.set_range(start, end, arena_);
    // The column stays the event's when the start did not move. It is one less when the start
    // moved back over an opening quote. After a block header move it is unknown (kNoColumn).
    uint64_t column = start == ev.start.offset                           ? ev.start.column
                      : start + 1 == ev.start.offset && ev.start.column ? ev.start.column - 1  // the opening quote
                                                                         : LayoutProof::kNoColumn;
    probe_start(ev, start, column, false);
    add_node(n);
}

void DocumentBuilder::begin_collection(const ParserEvent& ev, bool mapping) {
    // Reaching the limit sets a flag that on_event checks, so this collection and every node event
    // after it, end events included, are skipped.
    if (frames_.size() >= options_.max_depth) {
        depth_exceeded_ = true;
        return;
    }
    // A throwaway node just to get the decor pointer, which the frame keeps until end_collection.
    Node holder;
    attach_decor(holder, ev, false);
    probe_start(ev, ev.start.offset, ev.start.column, !ev.flow);
    Frame f;
    // The frame gets a layout level only while the proof still holds, nested under the enclosing
    // frame's level.
    if (proof_.proven()) f.layout = LayoutProof::open(frames_.empty() ? nullptr : &frames_.back().layout, !ev.flow);
    f.mapping = mapping;
    f.flow = ev.flow;
    f.first_child = scratch_.size();
    f.start = ev.start.offset;
    f.gap_from = f.start;
    f.decor = holder.decor;
    frames_.push_back(std::move(f));
}

void DocumentBuilder::end_collection(const ParserEvent& ev) {
    if (frames_.empty()) return;
    Frame& f = frames_.back();
    Node n = f.mapping ? make_mapping(f.flow) : make_sequence(f.flow);
    n.decor = f.decor;
    size_t count = scratch_.size() - f.first_child;
    if (f.mapping && f.pending_key) --count;  // a key without value cannot survive a successful parse
    n.count = static_cast<uint32_t>(count);
    n.capacity = n.count;
    if (count) {
        n.children = arena_.allocate_array<Node>(count);
        // Nodes are copied bytewise from scratch_ into the arena array.
        std::memcpy(static_cast<void*>(n.children), scratch_.data() + f.first_child, sizeof(Node) * count);
    }
    if (!f.flow && !count) proof_.give_up();  // not a shape the layout rules describe
    // A flow collection ends at its closing bracket. A block collection ends at its furthest child
    // range, or else where the end event starts.
    uint64_t end = f.flow ? ev.end.offset : f.any_child_range ? f.end_hint : ev.start.offset;
    n.set_range(f.start, end, arena_);
    // Drops the children from scratch_, so the enclosing frame's children are again last.
    scratch_.resize(f.first_child);
    frames_.pop_back();
    add_node(n);
}

namespace {
// Sequence children are items. In a mapping the child is a key unless a key is waiting, in which
// case it is the value.
LayoutProof::Role role_in(bool mapping, bool pending_key) {
    return !mapping ? LayoutProof::Role::Item : !pending_key ? LayoutProof::Role::Key : LayoutProof::Role::Value;
}
}  // namespace

void DocumentBuilder::probe_start(const ParserEvent& ev, uint64_t start, uint64_t column, bool block_collection) {
    // Nothing is checked at the top level or once the proof has been given up.
    if (frames_.empty() || !proof_.proven()) return;
    Frame& f = frames_.back();
    proof_.child_start(f.layout, role_in(f.mapping, f.pending_key), start, column, ev.type == EventType::Alias,
                       ev.has_anchor || ev.has_tag, block_collection, f.gap_from);
}

void DocumentBuilder::add_node(const Node& node) {
    if (frames_.empty()) {
        // A top-level node replaces root_, so each document's root overwrites the previous one
        // after DocumentEnd has stored it.
        proof_.child_done(node, nullptr);
        root_ = node;
        has_root_ = true;
        return;
    }
    Frame& f = frames_.back();
    if (f.layout.checked && proof_.proven()) proof_.child_done(node, &f.layout);
    // end_hint tracks the furthest end among children that have a range.
    if (node.has_range && (!f.any_child_range || node.end() > f.end_hint)) {
        f.end_hint = node.end();
        f.any_child_range = true;
    }
    if (!f.mapping) {
        scratch_.push_back(node);
        return;
    }
    if (!f.pending_key) {
        scratch_.push_back(node);
        f.pending_key = true;
        return;
    }
    f.pending_key = false;
    // The gap before the next key starts where this value ends.
    if (node.has_range) f.gap_from = node.end();
    Node key = scratch_.back();
    // A scalar key "<<" of any style counts as a possible merge key.
    if (key.kind == NodeKind::Scalar && key.text() == "<<") saw_merge_key_ = true;
    // The key comes off scratch_ before the lookup, so scratch_ holds only complete pairs and
    // `pairs` below counts them.
    scratch_.pop_back();
    add_pair(f, key, node);
}

void DocumentBuilder::add_pair(Frame& f, const Node& key, const Node& value) {
    size_t pairs = (scratch_.size() - f.first_child) / 2;
    Node* base = scratch_.data() + f.first_child;
    ptrdiff_t found = -1;
    uint64_t h = 0;
    // Hash candidates are confirmed with nodes_equal, since different keys can share a hash.
    if (f.index) {
        h = node_hash(key);
        auto range = f.index->equal_range(h);
        for (auto it = range.first; it != range.second; ++it) {
            if (nodes_equal(base[2 * it->second], key)) {
                found = it->second;
                break;
            }
        }
    } else {
        for (size_t i = 0; i < pairs; ++i) {
            const Node& k = base[2 * i];
            // Kind and text length are compared first as a cheap filter before nodes_equal.
            if (k.kind == key.kind && k.text_len == key.text_len && nodes_equal(k, key)) {
                found = static_cast<ptrdiff_t>(i);
                break;
            }
        }
    }
    if (found >= 0) {
        // A repeated key is an error unless duplicates are allowed or the key is null. The build
        // goes on, and duplicate_key_ holds the last repeated key seen.
        if (!options_.allow_duplicate_keys && !is_null_key(key)) {
            has_duplicate_ = true;
            duplicate_key_ = key.kind == NodeKind::Scalar ? std::string(key.text()) : render_node(key);
            return;  // both key and value are dropped
        }
        // An allowed repeat keeps the first pair's position but takes the later value.
        base[2 * found + 1] = value;
        proof_.give_up();
        // The text still holds both entries, so this one has no single place in
        // it: without a range, edits re-emit the document instead of splicing.
        base[2 * found].clear_range();
        return;
    }
    scratch_.push_back(key);
    scratch_.push_back(value);
    ++pairs;
    if (f.index) {
        f.index->emplace(h, static_cast<uint32_t>(pairs - 1));
    } else if (pairs == kIndexThreshold) {
        f.index = std::make_unique<std::unordered_multimap<uint64_t, uint32_t>>();
        base = scratch_.data() + f.first_child;
        for (size_t i = 0; i < pairs; ++i) f.index->emplace(node_hash(base[2 * i]), static_cast<uint32_t>(i));
    }
}

}  // namespace tessel
