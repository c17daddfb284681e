// One event of a YAML stream as handed to Python: parse_stream collects them
// for a whole text, YamlStream produces them one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

namespace tessel {

enum class StreamEventKind : uint8_t {
    StreamStart, StreamEnd, DocumentStart, DocumentEnd, Scalar,
    MappingStart, MappingEnd, SequenceStart, SequenceEnd, Alias, Comment,
};
inline constexpr int kStreamEventKindCount = 11;

// Scalar styles, then the two comment placements.
enum class StreamEventStyle : uint8_t {
    None, Plain, SingleQuoted, DoubleQuoted, Literal, Folded, Standalone, Inline,
};
inline constexpr int kStreamEventStyleCount = 8;

// One event whose texts live elsewhere.
struct StreamEventView {
    StreamEventKind kind = StreamEventKind::StreamStart;
    StreamEventStyle style = StreamEventStyle::None;
    bool has_value = false;
    bool has_anchor = false;
    bool has_tag = false;
    uint64_t line = 0;
    uint64_t column = 0;
    std::string_view value;
    std::string_view anchor;
    std::string_view tag;
};

struct StreamEvent {
    StreamEventKind kind = StreamEventKind::StreamStart;
    StreamEventStyle style = StreamEventStyle::None;
    bool has_value = false;
    bool has_anchor = false;
    bool has_tag = false;
    uint64_t line = 0;    // 0-based
    uint64_t column = 0;  // 0-based, in code points
    std::string value;    // scalar text, alias name or comment text
    std::string anchor;
    std::string tag;      // the resolved tag: handle prefix followed by the suffix

    StreamEventView view() const {
        return {kind, style, has_value, has_anchor, has_tag, line, column, value, anchor, tag};
    }
};

// Many events in little memory: fixed-size records, with all texts copied
// into large shared blocks.
class EventList {
public:
    EventList() = default;
    EventList(EventList&&) noexcept = default;
    EventList& operator=(EventList&&) noexcept = default;

    // False, adding nothing, for an anchor or tag of 4 GiB or more.
    bool push_back(const StreamEventView& ev);
    bool insert(size_t at, const StreamEventView& ev);
    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    StreamEventView operator[](size_t i) const;
    void clear();

private:
    struct Record {
        const char* text;  // value, then anchor, then tag, back to back
        uint64_t line;
        uint64_t column;
        uint64_t value_len;
        uint32_t anchor_len;
        uint32_t tag_len;
        StreamEventKind kind;
        StreamEventStyle style;
        uint8_t flags;  // 1: value, 2: anchor, 4: tag
    };
    bool pack(const StreamEventView& ev, Record& r);
    char* reserve(size_t n);

    std::vector<Record> records_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    size_t left_ = 0;
};

// "stream_start", "mapping_end", "comment", ...
std::string_view event_kind_name(StreamEventKind kind);
// "plain", "double_quoted", "standalone", ...; empty for None.
std::string_view event_style_name(StreamEventStyle style);

}  // namespace tessel
