// JSON text to a node tree (members of an object in byte order of their names).
#pragma once

#include <string>
#include <string_view>

#include "core/support/result.h"
#include "core/tree/node.h"

namespace tessel {

// On failure: ErrorKind::Parse with "<description> at line L column C".
Result<Node> json_to_tree(std::string_view json, Arena& arena);

}  // namespace tessel
