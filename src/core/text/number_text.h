// Numbers as YAML scalar text that reads back as the same value.
#pragma once

#include <cstdint>
#include <string>

namespace tessel {

// Shortest positional decimal that reads back as the same double, never in
// exponent form, with ".0" on whole values so it stays a float: 1.0 -> "1.0",
// 1e20 -> "100000000000000000000.0", 1e-7 -> "0.0000001". NaN -> "NaN",
// infinities -> "inf" / "-inf".
std::string format_float(double value);
std::string format_int(int64_t value);

}  // namespace tessel
