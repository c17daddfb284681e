// The data behind one YamlDocument: the tree, its source text and editing state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/schema/schema.h"
#include "core/text/shared_text.h"
#include "core/tree/node.h"

namespace tessel {

struct DocumentRecord {
    ArenaPtr arena;  // owns the tree's nodes and strings (and pins the text they point into)
    Node root;
    std::string version = "1.2";
    SharedText source;  // absent for documents not built from text
    uint64_t revision = 0;
    bool dirty = false;
    bool splice_checked = false;
    Schema schema = Schema::Core;
};

}  // namespace tessel
