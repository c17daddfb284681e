/*
 * The text is checked for valid UTF-8 and NUL bytes, and then the event parser runs over it. Each
 * parser event becomes a StreamEventView stored in an EventList, and comment events from a
 * separate comment scan are woven in. One cursor walks the comments in order. A standalone comment
 * is emitted before the next node start. An inline comment waits in a pending slot and is inserted
 * once an event on a later line, or the end of input, shows that no further scalar on its line can
 * claim it. A parse failure or an oversized anchor or tag discards every event and leaves only a
 * failure message.
 */
#include "core/stream/collect_events.h"

#include <algorithm>
#include <cstring>

#include "core/comments/comment_scan.h"
#include "core/load/event_parser.h"
#include "core/stream/event_text.h"
#include "core/text/utf8.h"

namespace tessel {

namespace {

// The "!!" tag handle expands to this prefix.
constexpr std::string_view kStandardPrefix = "tag:yaml.org,2002:";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The mapping is one to one; the value after the switch is only reached for out-of-range enum
// values.
StreamEventKind kind_of(EventType type) {
    switch (type) {
        case EventType::StreamStart: return StreamEventKind::StreamStart;
        case EventType::StreamEnd: return StreamEventKind::StreamEnd;
        case EventType::DocumentStart: return StreamEventKind::DocumentStart;
        case EventType::DocumentEnd: return StreamEventKind::DocumentEnd;
        case EventType::MappingStart: return StreamEventKind::MappingStart;
        case EventType::MappingEnd: return StreamEventKind::MappingEnd;
        case EventType::SequenceStart: return StreamEventKind::SequenceStart;
        case EventType::SequenceEnd: return StreamEventKind::SequenceEnd;
        case EventType::Scalar: return StreamEventKind::Scalar;
        case EventType::Alias: return StreamEventKind::Alias;
    }
    return StreamEventKind::StreamEnd;
}

bool is_node_start(StreamEventKind k) {
    return k == StreamEventKind::Scalar || k == StreamEventKind::MappingStart || k == StreamEventKind::SequenceStart;
}

// Walks back to just after the previous '\n' or '\r', or to 0.
size_t line_start_before(std::string_view text, size_t offset) {
    while (offset > 0 && text[offset - 1] != '\n' && text[offset - 1] != '\r') --offset;
    return offset;
}

// Column, in code points, of byte `offset` on the line starting at `line_start`.
uint64_t column_at(std::string_view text, size_t line_start, size_t offset) {
    // The count is in code points, not bytes.
    uint64_t col = count_code_points(text.substr(line_start, offset - line_start));
    // libfyaml counts columns of the first line after a byte order mark.
    if (line_start == 0 && col > 0 && text.substr(0, kBom.size()) == kBom) --col;
    return col;
}

// Moves a scalar's start onto its opening quote or block indicator.
void fix_scalar_start(std::string_view text, const ParserEvent& ev, StreamEventView& se) {
    // The offset is clamped so slicing never runs past the text.
    uint64_t offset = std::min<uint64_t>(ev.start.offset, text.size());
    switch (ev.style) {
        case ScalarStyle::SingleQuoted:
        case ScalarStyle::DoubleQuoted: {
            char q = ev.style == ScalarStyle::SingleQuoted ? '\'' : '"';
            // When the byte before the parser's start is the opening quote, the column steps back
            // onto the quote.
            if (offset > 0 && text[offset - 1] == q && se.column > 0) --se.column;
            break;
        }
        case ScalarStyle::Literal:
        case ScalarStyle::Folded: {
            // Only the text before the content is searched for the header.
            BlockIndicator b = find_block_indicator(text.substr(0, offset));
            if (!b.found) break;
            // at is the byte offset of the '|' or '>' itself.
            size_t at = offset - b.back;
            // A header on the line before the content moves the position up one line.
            if (b.previous_line && se.line > 0) --se.line;
            se.column = column_at(text, line_start_before(text, at), at);
            break;
        }
        default:
            break;
    }
}

// The event's texts stay in `ev` (until the parser's next event) and in `tag`.
void convert(std::string_view text, const ParserEvent& ev, StreamEventView& se, std::string& tag) {
    // The view is reset so fields from the previous event do not carry over.
    se = StreamEventView{};
    se.kind = kind_of(ev.type);
    se.line = ev.start.line;
    se.column = ev.start.column;
    if (ev.type == EventType::Scalar) {
        se.has_value = true;
        se.value = ev.value;
        se.style = event_style_of(ev.style);
        fix_scalar_start(text, ev, se);
    } else if (ev.type == EventType::Alias) {
        se.has_value = true;
        se.value = ev.value;
    }
    if (ev.has_anchor) {
        se.has_anchor = true;
        se.anchor = ev.anchor;
    }
    if (ev.has_tag) {
        se.has_tag = true;
        // Handle "!!" with suffix "str" becomes "tag:yaml.org,2002:str"; any other handle is kept
        // verbatim in front of its suffix.
        tag.assign(ev.tag_handle == "!!" ? kStandardPrefix : ev.tag_handle);
        tag.append(ev.tag_suffix);
        se.tag = tag;
    }
}

// The comment's value views rec.text, so comments must outlive the event list's push or insert
// that copies it.
StreamEventView comment_event(const CommentRecord& rec, StreamEventStyle style, uint64_t line, uint64_t column) {
    StreamEventView c;
    c.kind = StreamEventKind::Comment;
    c.style = style;
    c.has_value = true;
    c.value = rec.text;
    c.line = line;
    c.column = column;
    return c;
}

// Byte offsets of line starts, found on demand for increasing line numbers.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    // Only moves forward. An earlier line gets the current offset, and a line past the last '\n'
    // gets the text's size. Only '\n' counts as a break here.
    size_t start_of(uint64_t line) {
        while (line_ < line) {
            const void* nl = std::memchr(text_.data() + offset_, '\n', text_.size() - offset_);
            if (!nl) return text_.size();
            offset_ = static_cast<size_t>(static_cast<const char*>(nl) - text_.data()) + 1;
            ++line_;
        }
        return offset_;
    }

private:
    std::string_view text_;
    uint64_t line_ = 0;
    size_t offset_ = 0;
};

}  // namespace

CollectedEvents collect_events(std::string_view text) {
    CollectedEvents out;
    // libfyaml may end the stream silently at a bad byte, so it only ever sees valid UTF-8.
    Utf8Check utf8 = check_utf8(text);
    if (!utf8.ok) {
        out.failure = "YAML parse error: invalid UTF-8: " + utf8_error_detail(utf8);
        return out;
    }
    if (text.find('\0') != std::string_view::npos) {
        out.failure = "YAML parse error: invalid character U+0000 in the input";
        return out;
    }
    // The single cursor walk below relies on these coming in line order.
    const std::vector<CommentRecord> comments = scan_comments(text);
    const size_t ncomments = comments.size();
    size_t cursor = 0;
    LineCursor lines(text);

    // An inline comment waits until no later scalar on its line can claim it.
    struct PendingInline {
        const CommentRecord* record = nullptr;
        size_t insert_at = 0;
        uint64_t column = 0;
    } pending;
    EventList& events = out.events;
    bool too_long = false;
    auto flush_inline = [&] {
        if (!pending.record) return;
        // The saved index lies after the claiming scalar, ahead of events pushed since on the same
        // line.
        events.insert(pending.insert_at,
                      comment_event(*pending.record, StreamEventStyle::Inline, pending.record->line, pending.column));
        pending.record = nullptr;
    };

    EventParser parser;
    ParserEvent ev;
    StreamEventView se;
    std::string tag;
    if (parser.start(text)) {
        while (parser.next(ev)) {
            convert(text, ev, se, tag);
            // An event on a later line means no further scalar can start on the comment's line.
            if (pending.record && se.line > pending.record->line) flush_inline();
            if (ncomments && is_node_start(se.kind)) {
                const CommentRecord* standalone = nullptr;
                // Every comment on earlier lines is consumed here. Only the last standalone one is
                // emitted, and the others are dropped.
                while (cursor < ncomments && comments[cursor].line < se.line) {
                    if (comments[cursor].standalone) standalone = &comments[cursor];
                    ++cursor;
                }
                if (standalone)
                    events.push_back(comment_event(*standalone, StreamEventStyle::Standalone, se.line, se.column));
            }
            bool scalar = se.kind == StreamEventKind::Scalar;
            uint64_t line = se.line, column = se.column;
            // Fails only when an anchor or tag is too long for the list to store.
            if (!events.push_back(se)) {
                too_long = true;
                break;
            }
            // The cursor now sits on the first comment at or after this line; only an inline
            // comment on the scalar's own line is considered.
            if (scalar && cursor < ncomments && comments[cursor].line == line && !comments[cursor].standalone) {
                const CommentRecord& rec = comments[cursor];
                size_t start = lines.start_of(rec.line);
                // rec.column is taken as a byte count from the line start and is turned into a
                // code-point column below.
                size_t hash = std::min(text.size(), start + static_cast<size_t>(rec.column));
                uint64_t hash_column = column_at(text, start, hash);
                // In "a: b # c", key "a" at column 0 claims the comment at column 5 first. Value
                // "b" at column 3 then claims it again, so it lands after "b".
                if (hash_column > column) {
                    pending.record = &rec;
                    pending.insert_at = events.size();
                    pending.column = hash_column;
                }
            }
        }
    }
    if (parser.failed()) {
        const ParserError& err = parser.error();
        // Line and column come from the offset, as for loading: at the end of a
        // text without a final line break the parser's line points past the text.
        uint64_t offset = std::min<uint64_t>(err.mark.offset, text.size());
        std::string_view before = text.substr(0, offset);
        size_t line_start = before.rfind('\n');
        line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
        // Only '\n' counts as a line break here, and the character index passed on is in code
        // points.
        uint64_t line = static_cast<uint64_t>(std::count(before.begin(), before.end(), '\n'));
        uint64_t column = count_code_points(before.substr(line_start));
        out.failure = parse_error_text(err.description, err.has_mark, count_code_points(before), line, column);
        // No partial event list survives a failure.
        out.events.clear();
        return out;
    }
    if (too_long) {
        out.failure = "YAML parse error: anchor or tag too long";
        out.events.clear();
        return out;
    }
    // A comment claimed by a scalar on the last line has no later event to flush it.
    flush_inline();
    out.ok = true;
    return out;
}

}  // namespace tessel
