// The data behind one YamlDocument: the tree, its source text and editing state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/splice.h"
#include "core/schema/schema.h"
#include "core/text/shared_text.h"
#include "core/tree/node.h"

namespace tessel {

// The editing state a transaction restores on failure.
struct Snapshot {
    ArenaPtr arena;  // holds the copied tree and keeps what it refers to alive
    Node root;
    std::optional<SpliceState> splice;
    SharedText source;
    uint64_t revision = 0;
    bool dirty = false;
    bool splice_checked = false;
};

struct DocumentRecord {
    ArenaPtr arena;  // the tree's nodes and strings (may be shared by documents of one stream)
    Node root;
    std::string version = "1.2";
    SharedText source;  // absent for documents not built from text
    uint64_t revision = 0;
    bool dirty = false;
    bool splice_checked = false;
    bool layout_proven = false;  // the loader proved `source` laid out for splicing (read by the first edit)
    Schema schema = Schema::Core;
    std::optional<SpliceState> splice;
    std::vector<Snapshot> snapshots;

    // Where edits allocate: private to this document, keeping the load arena alive.
    Arena& edit_arena() {
        if (!own_arena_) {
            own_arena_ = std::make_shared<Arena>();
            if (arena) own_arena_->pin(arena);
        }
        return *own_arena_;
    }
    // A new arena that keeps every allocation of this document alive.
    ArenaPtr pinning_arena() const {
        auto fresh = std::make_shared<Arena>();
        if (arena) fresh->pin(arena);
        if (own_arena_) fresh->pin(own_arena_);
        return fresh;
    }
    // Drops editing allocations along with a replaced tree.
    void replace_arena(ArenaPtr fresh) {
        arena = std::move(fresh);
        own_arena_.reset();
    }

private:
    ArenaPtr own_arena_;
};

}  // namespace tessel
