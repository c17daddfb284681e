// Python values to node trees.
#pragma once

#include "core/tree/node.h"
#include "python/py.h"

namespace tessel::py {

// Nesting deeper than this (a list that contains itself included) is a depth failure.
constexpr int kMaxConversionDepth = 1000;

// Converts `obj` into nodes allocated in `arena`. False with an exception set:
// YamlTypeError (unsupported-type), YamlMaxDepthError, or RuntimeError for a
// dict changed while it was read.
bool python_to_node(PyObject* obj, Arena& arena, Node& out);

}  // namespace tessel::py
