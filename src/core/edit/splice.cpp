#include "core/edit/splice.h"

#include <algorithm>
#include <iterator>

#include "core/load/layout_proof.h"

namespace tessel {

namespace {

// Walks block collections with a stack of its own (nesting may be as deep as
// the loader allowed) and a line cursor that only moves forward.
class LayoutCheck {
public:
    LayoutCheck(std::string_view text, const LineIndex& lines) : text_(text), lines_(lines) {}

    bool run(const Node& root) {
        if (!node_in_place(root)) return false;
        if (is_block_collection(root)) stack_.push_back(Frame{&root, 0, 0, 0, root.start});
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            const Node& c = *f.node;
            if (f.next == c.count) {
                stack_.pop_back();
                continue;
            }
            const size_t at = f.next++;
            const uint64_t n = f.indent;
            if (c.kind == NodeKind::Sequence) {
                if (!item(c.children[at], n)) return false;
            } else if (at % 2 == 0) {
                if (explicit_key_indicator(text_, f.gap_from, c.children[at].start)) return false;
                if (!key(c.children[at], n, f.key_line)) return false;
            } else {
                const Node& v = c.children[at];
                if (v.has_range) f.gap_from = v.end();
                if (!value(v, n, f.key_line)) return false;
            }
        }
        return true;
    }

private:
    struct Frame {
        const Node* node;
        uint64_t indent;
        uint32_t next;      // the next child (a mapping's keys and values alternate)
        uint64_t key_line;  // mapping: line start of the key whose value comes next
        uint64_t gap_from;  // mapping: where the text before the next key starts
    };

    uint64_t seek(uint64_t offset) {
        while (cursor_ + 1 < lines_.line_count() && lines_.line_start(cursor_ + 1) <= offset) ++cursor_;
        return lines_.line_start(cursor_);
    }

    // Visits a child: block collections are checked at the next level, after what called this returns.
    bool descend(const Node& n, uint64_t indent) {
        if (!node_in_place(n)) return false;
        if (is_block_collection(n)) {
            stack_.push_back(Frame{&n, indent, 0, 0, n.start});  // may move the frames
            return true;
        }
        return !n.has_range || continues_deeper(text_, n.start, n.end(), indent - 2);
    }

    bool item(const Node& item, uint64_t indent) {
        if (item.kind == NodeKind::Alias || !item.has_range) return false;
        if (!item_dash_at(text_, seek(item.start) + indent)) return false;
        return descend(item, indent + 2);
    }

    bool key(const Node& key, uint64_t indent, uint64_t& key_line) {
        if (key.kind == NodeKind::Alias || !key.has_range) return false;
        key_line = seek(key.start);
        if (key.start != key_line + indent) return false;
        return descend(key, indent + 2);
    }

    bool value(const Node& value, uint64_t indent, uint64_t key_line) {
        if (!is_block_collection(value) && value.has_range &&
            !value_in_place(value.start, seek(value.start), key_line, indent, has_properties(value)))
            return false;
        return descend(value, indent + 2);
    }

    std::string_view text_;
    const LineIndex& lines_;
    size_t cursor_ = 0;
    std::vector<Frame> stack_;
};

SplicePiece verbatim(uint64_t s, uint64_t e) { return SplicePiece{false, s, e, {}}; }
SplicePiece inserted(const std::string& t, uint64_t s, uint64_t e) { return SplicePiece{true, s, e, t}; }

// Pieces stay in base order, so their starts and their ends both rise along
// the list: a region only looks at the pieces around it, found by binary
// search, and the rest of the list moves as a block.
bool follows(const SplicePiece& before, const SplicePiece& after) {
    return before.start <= after.start && before.end <= after.start;
}

// Whether `window`, put in place of pieces [from, to), keeps the list in base order.
bool window_in_order(const std::vector<SplicePiece>& pieces, size_t from, size_t to,
                     const std::vector<SplicePiece>& window) {
    if (window.empty()) return true;
    if (from > 0 && !follows(pieces[from - 1], window.front())) return false;
    for (size_t i = 1; i < window.size(); ++i)
        if (!follows(window[i - 1], window[i])) return false;
    return to >= pieces.size() || follows(window.back(), pieces[to]);
}

// Puts `window` in place of pieces [from, to).
void replace_window(std::vector<SplicePiece>& pieces, size_t from, size_t to, std::vector<SplicePiece>& window) {
    size_t old_size = to - from;
    size_t common = std::min(old_size, window.size());
    for (size_t i = 0; i < common; ++i) pieces[from + i] = std::move(window[i]);
    if (window.size() < old_size)
        pieces.erase(pieces.begin() + static_cast<ptrdiff_t>(from + common), pieces.begin() + static_cast<ptrdiff_t>(to));
    else
        pieces.insert(pieces.begin() + static_cast<ptrdiff_t>(to), std::make_move_iterator(window.begin() + static_cast<ptrdiff_t>(common)),
                      std::make_move_iterator(window.end()));
}

bool fold_replace(SpliceState& state, const EditRegion& r) {
    std::vector<SplicePiece>& pieces = state.pieces;
    uint64_t a = r.start, b = r.end;
    // Pieces ending before `a` are kept as they are, as are those starting after `b`.
    size_t from = static_cast<size_t>(
        std::partition_point(pieces.begin(), pieces.end(), [&](const SplicePiece& p) { return p.end < a; }) -
        pieces.begin());
    size_t to = static_cast<size_t>(
        std::partition_point(pieces.begin() + static_cast<ptrdiff_t>(from), pieces.end(),
                             [&](const SplicePiece& p) { return p.start <= b; }) -
        pieces.begin());
    // Refusals are decided before anything moves, so a refused region leaves the pieces as they were.
    for (size_t i = from; i < to; ++i) {
        const SplicePiece& p = pieces[i];
        if (!p.inserted) continue;
        if ((p.start < a && a < p.end) || (p.start < b && b < p.end)) return false;  // cuts an earlier replacement
        // A zero-width insertion on the region's edge may belong to a neighbour
        // rather than to the node being rewritten: refuse rather than lose it.
        if (a <= p.start && p.end <= b && p.start == p.end && (p.start == a || p.start == b)) return false;
    }
    bool has_text = r.kind == EditRegion::Kind::Replace;
    bool placed = false;
    std::vector<SplicePiece> out;
    out.reserve(to - from + 2);
    auto place = [&] {
        if (has_text && !placed) out.push_back(inserted(r.text, a, b));
        placed = true;
    };
    for (size_t i = from; i < to; ++i) {
        const SplicePiece& p = pieces[i];  // copied, so that a refusal leaves the list as it was
        if (!p.inserted) {
            uint64_t s = p.start, e = p.end;
            if (e <= a) {
                out.push_back(p);
            } else if (s >= b) {
                place();
                out.push_back(p);
            } else if (a <= s && e <= b) {
                place();
            } else {
                uint64_t lo = std::max(s, a), hi = std::min(e, b);
                if (hi <= lo) {
                    out.push_back(p);
                    continue;
                }
                if (s < a) out.push_back(verbatim(s, a));
                place();
                if (b < e) out.push_back(verbatim(b, e));
            }
        } else {
            if (a <= p.start && p.end <= b) {  // superseded by the new text
                place();
                continue;
            }
            out.push_back(p);
        }
    }
    if (has_text && !placed) out.push_back(inserted(r.text, a, b));
    // Text that would land out of base order (a region inside an earlier deletion) is refused.
    if (!window_in_order(pieces, from, to, out)) return false;
    replace_window(pieces, from, to, out);
    return true;
}

bool fold_insert(SpliceState& state, const EditRegion& region) {
    std::vector<SplicePiece>& pieces = state.pieces;
    uint64_t x = region.start;
    std::string_view base = state.base->view();
    if (x > base.size()) return false;
    // Inserted lines at the end of a text without a final line break start on a line of their own.
    std::string text = region.text;
    if (x == base.size() && !base.empty() && base.back() != '\n') {
        // Ending a last line of blanks would add a line to a block scalar that keeps its line breaks.
        size_t last_line = base.rfind('\n') == std::string_view::npos ? 0 : base.rfind('\n') + 1;
        if (base.find_first_not_of(" \t", last_line) == std::string_view::npos) return false;
        text.insert(text.begin(), '\n');
    }
    // Pieces wholly before `x` are kept as they are.
    size_t from = static_cast<size_t>(
        std::partition_point(pieces.begin(), pieces.end(), [&](const SplicePiece& p) { return p.end <= x && p.start < x; }) -
        pieces.begin());
    for (size_t i = from; i < pieces.size() && pieces[i].start < x; ++i)
        if (pieces[i].inserted && x < pieces[i].end) return false;
    size_t at = pieces.size();
    for (size_t i = from; i < pieces.size(); ++i) {
        SplicePiece& p = pieces[i];
        if (!p.inserted && p.start < x && x < p.end) {
            uint64_t end = p.end;
            p.end = x;
            SplicePiece pair[] = {inserted(text, x, x), verbatim(x, end)};
            pieces.insert(pieces.begin() + static_cast<ptrdiff_t>(i + 1), std::make_move_iterator(std::begin(pair)),
                          std::make_move_iterator(std::end(pair)));
            return true;
        }
        // Of two insertions at one point, the later one comes first.
        if (!p.inserted ? x <= p.start : x == p.start) {
            at = i;
            break;
        }
    }
    SplicePiece piece = inserted(text, x, x);
    if ((at > 0 && !follows(pieces[at - 1], piece)) || (at < pieces.size() && !follows(piece, pieces[at])))
        return false;  // out of base order (a point inside an earlier deletion)
    pieces.insert(pieces.begin() + static_cast<ptrdiff_t>(at), std::move(piece));
    return true;
}

}  // namespace

bool layout_allows_splicing(const Node& root, std::string_view text, const LineIndex& lines) {
    LayoutCheck check(text, lines);
    return check.run(root);
}

std::optional<SpliceState> consider_splicing(const Node& root, const SharedText& source, bool layout_proven) {
    if (!source) return std::nullopt;
    std::string_view text = source->view();
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    bool carriage_return = false;
    auto lines = std::make_shared<const LineIndex>(text, &carriage_return);
    if (carriage_return) return std::nullopt;
    if (!layout_proven && !layout_allows_splicing(root, text, *lines)) return std::nullopt;
    SpliceState state;
    state.base = source;
    state.line_index = std::move(lines);  // built once, kept for every later edit
    state.pieces.push_back(verbatim(0, text.size()));
    return state;
}

bool apply_region(SpliceState& state, const EditRegion& region) {
    if (!region.spliceable) return false;
    if (region.kind == EditRegion::Kind::Insert) return fold_insert(state, region);
    if (region.start > region.end || region.end > state.base->size()) return false;
    return fold_replace(state, region);
}

std::string splice_text(const SpliceState& state) {
    std::string out;
    std::string_view base = state.base->view();
    out.reserve(base.size() + 16);
    for (const SplicePiece& p : state.pieces) {
        if (p.inserted)
            out += p.text;
        else
            out.append(base.data() + p.start, p.end - p.start);
    }
    return out;
}

}  // namespace tessel
