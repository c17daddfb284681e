// The process-wide registry of user tag handlers and the pass that applies them.
#pragma once

#include "core/tree/node.h"
#include "python/py.h"

namespace tessel::py {

// Runs the registered handlers over the tagged scalars of `root` (mapping
// values and sequence items; keys are never visited). Replacement text is
// stored in `arena`. False with YamlTagError set on failure.
bool apply_tag_handlers(Node& root, Arena& arena);

}  // namespace tessel::py
