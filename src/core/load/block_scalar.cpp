/*
 * Finds the '|' or '>' that opens a block scalar by scanning forward from `from` to `content`.
 * Comments, and words that start with '!' or '&' (tags and anchors), are skipped, so those
 * characters inside them are not taken for the header.
 */
#include "core/load/block_scalar.h"

namespace tessel {

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

BlockHeader find_block_header(std::string_view text, uint64_t from, uint64_t content) {
    BlockHeader h;
    if (content > text.size()) content = text.size();
    // A `from` past the content start is not used; the scan then starts at the text's beginning.
    if (from > content) from = 0;
    size_t i = from;
    while (i < content) {
        char c = text[i];
        if (c == '|' || c == '>') {
            h.found = true;
            h.offset = i;
            // Indicators in either order: a chomping sign and an indentation digit.
            for (size_t j = i + 1; j < content && j < i + 3; ++j) {
                char d = text[j];
                if (d == '+') h.chomping = Chomping::Keep;
                else if (d == '-') h.chomping = Chomping::Strip;
                else if (d < '1' || d > '9') break;
            }
            return h;
        }
        if (c == '#' && (i == 0 || is_blank(text[i - 1]))) {
            while (i < content && text[i] != '\n') ++i;
            continue;
        }
        if ((c == '!' || c == '&') && (i == from || is_blank(text[i - 1]))) {
            while (i < content && !is_blank(text[i])) ++i;  // a tag or an anchor
            continue;
        }
        ++i;
    }
    return h;
}

}  // namespace tessel
