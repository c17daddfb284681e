// Getting YAML text out of Python arguments and files.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "python/py.h"

namespace tessel::py {

// A shared UTF-8 copy of a `str` or UTF-8 `bytes` argument. Other types raise
// YamlTypeError (expected-str-or-bytes); bad UTF-8 raises YamlParseError (invalid-utf8).
std::shared_ptr<const std::string> input_text(PyObject* obj);
// The whole file as UTF-8 text; OSError (file-read-error) on failure.
std::shared_ptr<const std::string> read_text_file(std::string_view path);

}  // namespace tessel::py
