// Resolution of "<<" merge keys in a loaded tree.
#pragma once

#include "core/tree/node.h"

namespace tessel {

// Copies the pairs of aliased, anchored mappings into every mapping with a plain
// "<<" key; explicit keys win, and copied nodes carry no source range.
void resolve_merge_keys(Node& root, Arena& arena);

}  // namespace tessel
