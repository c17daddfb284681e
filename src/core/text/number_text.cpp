/*
 * std::to_chars writes the digits and any sign into a buffer that fits every int64_t.
 */
#include "core/text/number_text.h"

#include <charconv>

namespace tessel {

std::string format_int(int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

}  // namespace tessel
