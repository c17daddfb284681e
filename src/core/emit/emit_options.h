// Layout options of the YAML emitter.
#pragma once

#include <cstddef>
#include <optional>

namespace tessel {

struct EmitOptions {
    size_t indent_size = 2;                // body indentation of block scalars; fallback step below
    size_t max_depth = 1000;               // nodes at this depth or deeper are refused (root = 0)
    size_t width = 80;                     // longest plain scalar on one line, in bytes; 0 = never fold
    std::optional<size_t> indent_mapping;  // block collection under a key: indent_size when absent
    std::optional<size_t> indent_sequence; // continuation of a sequence item: indent_size when absent
    std::optional<size_t> indent_offset;   // indentation of the root node: 0 when absent
    bool explicit_start = false;           // "---" line before the document
    bool explicit_end = false;             // "..." line after the document
    bool sort_keys = false;                // block mapping entries in byte order of their keys

    size_t mapping_step() const { return indent_mapping.value_or(indent_size); }
    size_t sequence_step() const { return indent_sequence.value_or(indent_size); }
    size_t root_indent() const { return indent_offset.value_or(0); }
};

}  // namespace tessel
