// Numbers as YAML scalar text that reads back as the same value.
#pragma once

#include <cstdint>
#include <string>

namespace tessel {

// Decimal text of a 64-bit integer.
std::string format_int(int64_t value);

}  // namespace tessel
