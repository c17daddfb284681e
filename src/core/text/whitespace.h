// Unicode white space (the White_Space property) over UTF-8 text.
#pragma once

#include <string_view>

namespace tessel {

// Length in bytes of the white-space character starting at `s[i]`, or 0.
size_t unicode_space_at(std::string_view s, size_t i);
// Length in bytes of the white-space character ending just before `s[end]`, or 0.
size_t unicode_space_before(std::string_view s, size_t end);
std::string_view trim_unicode_space(std::string_view s);

}  // namespace tessel
