// Splitting YAML front matter ("---" ... "---") from the rest of a Markdown text.
#pragma once

#include <string_view>

namespace tessel {

struct FrontMatterSplit {
    bool has_front = false;
    std::string_view yaml;  // trimmed, non-empty when has_front
    std::string_view body;  // trimmed body after the closing marker, or the whole text less leading space
};

// Textual split: markers are found by substring search, not by parsing.
FrontMatterSplit split_front_matter(std::string_view content);

}  // namespace tessel
