// A pull parser over libfyaml's event API that hands out plain records.
//
// Text in an event (scalar value, anchor, alias name, tag parts) stays valid
// until the next call to `next`. Positions are byte offsets into the text
// given to `start`, with 0-based lines and columns (columns in code points).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/tree/node.h"

namespace tessel {

enum class EventType : uint8_t {
    StreamStart, StreamEnd, DocumentStart, DocumentEnd,
    MappingStart, MappingEnd, SequenceStart, SequenceEnd, Scalar, Alias,
};

struct Mark {
    uint64_t offset = 0;
    uint64_t line = 0;
    uint64_t column = 0;
};

struct ParserEvent {
    EventType type = EventType::StreamStart;
    Mark start, end;
    std::string_view value;      // scalar text or alias name
    ScalarStyle style = ScalarStyle::Plain;
    bool flow = false;           // collection written in flow form
    bool implicit = false;       // document start/end without a marker
    bool has_anchor = false;
    std::string_view anchor;
    bool has_tag = false;
    std::string_view tag_handle;  // "!!" for the standard prefix, "!" for the primary handle
    std::string_view tag_suffix;
};

struct ParserError {
    std::string description;
    Mark mark;
    bool has_mark = false;
};

class EventParser {
public:
    EventParser();
    ~EventParser();
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    // Parses `text` in place; it must stay alive and unchanged while parsing.
    bool start(std::string_view text);
    // Fills `ev`; false at the end of the stream or on an error (see `failed`).
    bool next(ParserEvent& ev);
    bool failed() const { return failed_; }
    const ParserError& error() const { return error_; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    bool failed_ = false;
    ParserError error_;
};

}  // namespace tessel
