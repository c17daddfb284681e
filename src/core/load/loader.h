// Loading YAML text into node trees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "core/text/shared_text.h"
#include "core/tree/node.h"

namespace tessel {

struct LoadOptions {
    bool resolve_merges = true;
    uint64_t max_depth = 1000;
    bool allow_duplicate_keys = false;
    // Prove each document's layout for spliced edits while building it (see
    // LayoutProof): worth its small cost only for documents that may be edited.
    bool prove_layout = false;
};


// Trees of one load. Scalar values may point into `source`, which the arena pins.
struct LoadedStream {
    ArenaPtr arena;
    std::vector<Node> documents;
    // Per document: its text is known to have the layout spliced edits need
    // (when false, the first edit checks the tree instead).
    std::vector<bool> layout_proven;
};

// Why a load failed; `message` is the loader's own English text.
struct LoadFailure {
    enum class Kind { Syntax, DuplicateKey, MaxDepth } kind = Kind::Syntax;
    std::string message;  // "YAML parse error: ...", "duplicate key: k", ...
    std::string key;      // the repeated key, for DuplicateKey
};

template <typename T>
struct LoadResult {
    bool ok = false;
    T value{};
    LoadFailure failure;
};

// The last document of the stream (a Null node for text without documents).
LoadResult<LoadedStream> load_one(const SharedText& source, const LoadOptions& options);
// Every document of the stream; empty for blank text.
LoadResult<LoadedStream> load_all(const SharedText& source, const LoadOptions& options);

}  // namespace tessel
