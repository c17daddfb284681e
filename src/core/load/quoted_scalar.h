// Decoding the text between the quotes of a single- or double-quoted scalar:
// escapes, '' in single quotes, and line folding.
#pragma once

#include <string>
#include <string_view>

namespace tessel {

// Returns `raw` itself when nothing needs decoding, else the decoded text in `scratch`.
std::string_view decode_quoted(std::string_view raw, bool double_quoted, std::string& scratch);

}  // namespace tessel
