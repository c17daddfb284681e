/*
 * Splits Markdown text into YAML front matter and body by substring search only. Leading Unicode
 * space is skipped, the rest must begin with "---", and the first later "---" closes the block,
 * even inside a line or a YAML value.
 */
#include "core/frontmatter/front_matter.h"

#include "core/text/whitespace.h"

namespace tessel {

namespace {
std::string_view trim_start(std::string_view s) {
    size_t i = 0, n;
    while (i < s.size() && (n = unicode_space_at(s, i)) > 0) i += n;
    return s.substr(i);
}
}  // namespace

FrontMatterSplit split_front_matter(std::string_view content) {
    FrontMatterSplit out;
    std::string_view rest = trim_start(content);
    out.body = rest;
    if (rest.substr(0, 3) != "---") return out;
    std::string_view after = rest.substr(3);
    size_t close = after.find("---");
    if (close == std::string_view::npos) return out;
    std::string_view yaml = trim_unicode_space(after.substr(0, close));
    // An empty or all-space block, as in "------", leaves has_front false, and body is the whole
    // text without its leading space.
    if (yaml.empty()) return out;
    out.has_front = true;
    out.yaml = yaml;
    out.body = trim_unicode_space(after.substr(close + 3));
    return out;
}

}  // namespace tessel
