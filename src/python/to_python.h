// Node trees to plain Python values.
#pragma once

#include "core/schema/schema.h"
#include "core/tree/node.h"
#include "python/py.h"

namespace tessel::py {

// Full conversion: aliases expand to fresh copies of their anchored nodes.
PyObject* tree_to_python(const Node& root, Schema schema);
// Shallow conversion for single reads: aliases and nulls give None.
PyObject* node_to_python_shallow(const Node& node, Schema schema);
// The Python object for one scalar under `schema`.
PyObject* scalar_to_python(const Node& scalar, Schema schema);
// A str for UTF-8 text.
PyObject* text_to_str(std::string_view text);

}  // namespace tessel::py
