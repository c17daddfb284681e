// The edited text of a document as pieces over the text it was loaded from,
// so that untouched bytes come out exactly as they were read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/line_index.h"
#include "core/text/shared_text.h"
#include "core/tree/node.h"

namespace tessel {

struct SplicePiece {
    bool inserted = false;  // false: bytes [start, end) of the base; true: `text` standing for [start, end)
    uint64_t start = 0;
    uint64_t end = 0;
    std::string text;
};

struct SpliceState {
    std::vector<SplicePiece> pieces;
    std::shared_ptr<const LineIndex> line_index;  // of `base`, built on first use; immutable, so shared by copies
    SharedText base;

    const LineIndex& lines() {
        if (!line_index) line_index = std::make_shared<const LineIndex>(base->view());
        return *line_index;
    }
};

struct EditRegion {
    enum class Kind { Replace, Insert, Delete } kind = Kind::Replace;
    std::string text;
    uint64_t start = 0;  // Insert: the insertion point
    uint64_t end = 0;
    bool spliceable = true;
};

// Whether text laid out canonically (two-space block indentation, dashes under
// their key, compact items) can take spliced edits; `root` was loaded from `text`.
bool layout_allows_splicing(const Node& root, std::string_view text, const LineIndex& lines);
// A splice state for `source`, or nothing when the text cannot be spliced.
// `layout_proven`: the loader already proved the layout, so the tree is not walked.
std::optional<SpliceState> consider_splicing(const Node& root, const SharedText& source, bool layout_proven = false);
// Folds `region` into `state`; false when the region is refused (the caller then drops the state).
bool apply_region(SpliceState& state, const EditRegion& region);
// The concatenated pieces.
std::string splice_text(const SpliceState& state);

}  // namespace tessel
