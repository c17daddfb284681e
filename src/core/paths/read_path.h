// Path expressions for reads: "a.b[0]", "$.a.b[-1]".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tree/node.h"

namespace tessel {

struct ReadSegment {
    bool is_index = false;
    std::string_view key;  // points into the parsed path text
    int64_t index = 0;
};

struct ReadPath {
    bool ok = true;
    std::string detail;  // "wildcard-or-deep-scan" or "invalid-index:<text>" when not ok
    std::vector<ReadSegment> segments;
};

// Whether `key` is a plain key for `get` rather than a path.
bool is_simple_key(std::string_view key);
ReadPath parse_read_path(std::string_view path);
// The node the path leads to, or nullptr when any step misses.
const Node* follow_read_path(const Node& root, const std::vector<ReadSegment>& segments);

}  // namespace tessel
