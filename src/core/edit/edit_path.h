// Paths of keys and indexes that name the node an edit works on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/tree/node.h"

namespace tessel {

struct PathSegment {
    bool is_index = false;
    std::string key;
    int64_t index = 0;

    static PathSegment Key(std::string k) { return PathSegment{false, std::move(k), 0}; }
    static PathSegment Index(int64_t i) { return PathSegment{true, {}, i}; }
    // The segment as the caller wrote it: the key text or the decimal index.
    std::string display() const { return is_index ? std::to_string(index) : key; }
};

using EditPath = std::vector<PathSegment>;

// Equality of keys for edits: scalars by text alone (style, tag, anchor,
// comment ignored), collections element-wise, nulls equal, aliases never.
bool value_equal(const Node& a, const Node& b);
// Position of the first pair whose key is value-equal to a scalar `text`, or -1.
ptrdiff_t find_edit_key(const Node& mapping, std::string_view text);

struct WalkResult {
    bool ok = true;
    std::string detail;          // "missing-path:<seg>" or "cannot-descend-into-scalar:<seg>"
    std::vector<Node*> chain;    // every node passed, root first
};

// Walks `count` segments of `path` from `root` (aliases are never followed).
WalkResult walk_path(Node& root, const EditPath& path, size_t count);

}  // namespace tessel
