// The YAML emitter: writes a node tree as block-style YAML text.
//
// The writer normalises layout (indentation, line breaks, quoting where the
// text needs it) but keeps what the tree records: scalar styles where the text
// can be written in them, anchors, tags, comments, flow collections. Whatever
// it writes reads back as the same values: a plain scalar is quoted when its
// text would not re-read as the same plain text, block scalars get the
// chomping and indentation indicators their value needs, and so on.
//
// Emission walks the tree with an explicit stack, so nesting is bounded only by
// `max_depth`, never by the native stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/emit/emit_options.h"
#include "core/support/result.h"
#include "core/tree/node.h"

namespace tessel {

// The whole document. Failures: ErrorKind::MaxDepth (message key
// "max-depth-exceeded" with the option's limit) when a node sits at depth
// `max_depth` or deeper; ErrorKind::Serialize ("yaml-serialize-error") for an
// indentation option beyond kMaxEmitIndent; ErrorKind::NoMemory when the text
// cannot be allocated.
Result<std::string> emit_yaml(const Node& root, const EmitOptions& options);

// One block sequence item ("- " at column `indent`) of a sequence at nesting
// depth `depth`; the item itself is at depth + 1. Ends with a line break.
Result<std::string> emit_sequence_item(const Node& item, size_t indent, size_t depth,
                                       const EmitOptions& options);

// One block mapping entry (key at column `indent`) of a mapping at nesting depth
// `depth`; key and value are at depth + 1. Ends with a line break.
Result<std::string> emit_mapping_entry(const Node& key, const Node& value, size_t indent,
                                       size_t depth, const EmitOptions& options);

// Largest accepted indent_size, indent_mapping, indent_sequence and indent_offset.
inline constexpr size_t kMaxEmitIndent = 1024;

// The scalar text for a float: the shortest decimal that reads back as the same
// double, never in exponent form, always with a fractional part so that it
// reads back as a float ("1.0", "-0.0", "100000000000000000000.0",
// "0.0000001"); "NaN", "inf" and "-inf" for the special values.
std::string format_float(double value);

// The style to give a scalar made from a string value so that it reads back as
// that same string under every schema: Plain when the text is a string as it
// stands (the emitter still quotes it if the text cannot stand unquoted);
// DoubleQuoted when a quoted scalar of it reads as a string; otherwise Literal,
// the style every schema reads as a string, when the text can be written as a
// block scalar; else DoubleQuoted (text kept, typing not). Meant for values:
// mapping keys read back by their text alone and can stay Plain.
ScalarStyle string_scalar_style(std::string_view text);

}  // namespace tessel
