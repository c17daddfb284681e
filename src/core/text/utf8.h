// UTF-8 validation with the position and shape of the first bad sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessel {

struct Utf8Check {
    bool ok = true;
    size_t valid_up_to = 0;  // byte index of the first bad sequence
    size_t error_len = 0;    // bytes in the bad sequence; 0 when the input ends inside one
};

Utf8Check check_utf8(std::string_view bytes);
// "invalid utf-8 sequence of N bytes from index I" / "incomplete utf-8 byte sequence from index I"
std::string utf8_error_detail(const Utf8Check& check);
bool is_ascii(std::string_view bytes);
// Appends the UTF-8 form of code point `cp`.
void append_utf8(std::string& out, uint32_t cp);
// Number of code points in `bytes` (which must be valid UTF-8).
size_t count_code_points(std::string_view bytes);

}  // namespace tessel
