// Locating the header line ('|' or '>') of a literal or folded scalar.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/tree/node.h"

namespace tessel {

struct BlockHeader {
    bool found = false;
    uint64_t offset = 0;  // of the '|' or '>'
    Chomping chomping = Chomping::Clip;
};

// The header lies between the end of the previous token (`from`) and the
// scalar's first content line (`content`); node properties and comments may
// stand in between.
BlockHeader find_block_header(std::string_view text, uint64_t from, uint64_t content);

}  // namespace tessel
