// Getting YAML text out of Python arguments and files.
#pragma once

#include <string_view>

#include "core/text/shared_text.h"
#include "python/py.h"

namespace tessel::py {

// Text lent by an immutable Python object (a str's UTF-8 form, or bytes):
// no copy is made, and the object is kept alive until the text is dropped.
class PythonText final : public Text {
public:
    PythonText(PyObject* owner, std::string_view view);
    ~PythonText() override;
    PyObject* owner() const { return owner_; }

private:
    PyObject* owner_;
};

// The UTF-8 text of a `str` or UTF-8 `bytes` argument. Other types raise
// YamlTypeError (expected-str-or-bytes); bad UTF-8 raises YamlParseError (invalid-utf8).
SharedText input_text(PyObject* obj);
// The whole file as UTF-8 text; OSError (file-read-error) on failure.
SharedText read_text_file(std::string_view path);
// A str for `text`, reusing the original str when the text came from one.
PyObject* shared_text_to_str(const SharedText& text);

}  // namespace tessel::py
