// Helpers shared by the whole-text event collector and the lazy event parser:
// where a scalar really starts, and how a parser error reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/stream/stream_event.h"
#include "core/tree/node.h"

namespace tessel {

StreamEventStyle event_style_of(ScalarStyle style);

// libfyaml starts a block scalar at the line after its header ('|' or '>'
// with indicators and an optional comment), or at the header line's end when
// no content line follows. `before` holds the bytes that precede that start
// (it may begin anywhere in the text). `back` is set to the number of bytes
// from the indicator to the end of `before`; `previous_line` tells whether
// the indicator stands on the line before the parser's start.
struct BlockIndicator {
    bool found = false;
    size_t back = 0;
    bool previous_line = false;
};
BlockIndicator find_block_indicator(std::string_view before);

// "YAML parse error: <description>[ at byte <char index> line <l> column <c>]",
// with the line and column counted from 1.
std::string parse_error_text(std::string_view description, bool has_position, uint64_t char_index,
                             uint64_t line, uint64_t column);

// The bracketed decimal list of `bytes`: "[226, 130]".
std::string byte_list(std::string_view bytes);

}  // namespace tessel
