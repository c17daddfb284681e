// How a string value must be written so that it reads back as the same string.
#pragma once

#include <string_view>

#include "core/tree/node.h"

namespace tessel {

// DoubleQuoted when the core or yaml1.1 schema would read the bare text as a
// null, bool or number; Plain otherwise (the emitter quotes what cannot be plain).
ScalarStyle style_for_string(std::string_view text);

}  // namespace tessel
