// Scalar text for the emitter: which presentations a text allows, and the
// writers for plain, quoted and block scalars.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/tree/node.h"

namespace tessel::emit {

// The text reads back unchanged when written plain on one line (in a flow
// collection when `in_flow`). The empty text is never allowed here.
bool plain_allowed(std::string_view text, bool in_flow);

// The text can be written between single quotes on one line.
bool single_quote_allowed(std::string_view text);

// The text can be written as a literal block scalar and read back unchanged.
bool block_allowed(std::string_view text);

// Folded style cannot keep this text's line breaks the way every reader folds
// them (a normal line followed by empty lines and then a more-indented line);
// such text is written literal instead.
bool folded_ambiguous(std::string_view text);

// A plain, single- or double-quoted scalar of this text reads as a string under
// every schema (the yaml1.1 words included).
bool quoted_reads_as_string(std::string_view text);

// '' reads back exactly as an empty plain scalar does, under every schema
// (quoted scalars are typed like plain ones), so it can stand in for one where
// an empty scalar must hold its line.
bool quoted_empty_matches_plain();

void append_double_quoted(std::string& out, std::string_view text);
void append_single_quoted(std::string& out, std::string_view text);

// Plain text over several lines: each line but the first starts at column
// `continuation`; lines are cut only at a single space between two non-space
// characters, the first within `width` bytes, later ones within width - 2.
void append_plain_folded(std::string& out, std::string_view text, size_t width, size_t continuation);

// What the header of a block scalar needs.
struct BlockPlan {
    Chomping chomping = Chomping::Clip;
    bool needs_indent_indicator = false;
    bool empty_lines_only = false;  // no line has content (the empty text included)
};
BlockPlan plan_block(std::string_view text, Chomping preferred);

// "|" or ">", the chomping sign, then the indentation digit (1-9) when nonzero.
void append_block_header(std::string& out, bool folded, Chomping chomping, size_t indicator);

// The body lines, each preceded by a line break; the last gets none.
void append_block_body(std::string& out, std::string_view text, bool folded, size_t indent);

// Tag text: "!!suffix", "!suffix", "!" or a verbatim "!<uri>", with characters
// outside the tag alphabet written as %XX.
void append_tag(std::string& out, std::string_view handle, std::string_view suffix);

// The first '#' of the line would be taken as a comment by the comment scanner
// (outside quoted runs), or the line ends inside a quoted run.
bool line_hides_comment(std::string_view line);

}  // namespace tessel::emit
