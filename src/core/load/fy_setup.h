// How every libfyaml parser here is set up: diagnostics are collected into a
// string, never printed; YAML 1.2 unless the text says otherwise; no depth
// limit or duplicate-key check of the parser's own (the loader keeps both).
#pragma once

#include <string>

struct fy_diag;
struct fy_parser;

namespace tessel {

// A diagnostics object that appends what it reports to `*output` (up to 4 KiB); null on failure.
fy_diag* create_collecting_diag(std::string* output);
// A parser reporting through `diag`; null on failure.
fy_parser* create_fy_parser(fy_diag* diag);

}  // namespace tessel
