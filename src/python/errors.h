// The module's exception classes and the one place failures become exceptions.
#pragma once

#include <string>
#include <string_view>

#include "core/support/result.h"
#include "python/py.h"

namespace tessel::py {

// Creates the ten classes once per process; false with an exception set on failure.
bool init_exception_classes();

enum class ExcClass {
    DuplicateKey, Edit, MaxDepth, Parse, Path, Serialize, Tag, TagSkip, YamlType, Validate, Count
};
PyObject* exception_class(ExcClass cls);  // borrowed
const char* exception_name(ExcClass cls);  // "YamlParseError", ...

// Sets the Python exception for `failure` and returns nullptr.
PyObject* raise_failure(const Failure& failure);
PyObject* raise_message(ExcClass cls, std::string_view message);
// Turns a C++ exception escaping core code (out of memory) into a Python one.
PyObject* raise_current_exception();
// "QualifiedType: str(exc)" (or ": <exception str() failed>").
std::string describe_exception(PyObject* exc);

}  // namespace tessel::py
