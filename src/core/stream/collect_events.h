// All events of a YAML text, with the comments the parser does not report
// woven in (for parse_stream).
#pragma once

#include <string>
#include <string_view>

#include "core/stream/stream_event.h"

namespace tessel {

struct CollectedEvents {
    bool ok = false;
    EventList events;
    std::string failure;  // "YAML parse error: ..." when not ok
};

// Parses the whole of `text`. A syntax error anywhere yields no events.
// Comments: before a scalar, mapping start or sequence start, the last
// standalone comment on the lines before it (not yet reported) becomes a
// "standalone" comment event carrying that event's position; an inline comment
// becomes an "inline" comment event right after the last scalar that starts
// on its line before it, with the comment's own position.
CollectedEvents collect_events(std::string_view text);

}  // namespace tessel
