// Comparing trees by the values they load as: scalars by their typed value under
// the core schema (so a style change that keeps the value compares equal),
// mappings by key text and value, sequences item by item, aliases by name.
#pragma once

#include <cmath>
#include <string>

#include "core/schema/schema.h"
#include "core/tree/node.h"

namespace fuzzing {

using namespace tessel;

inline bool same_scalar(const Node& a, const Node& b) {
    ResolvedScalar x = resolve_scalar(a.text(), a.style, Schema::Core);
    ResolvedScalar y = resolve_scalar(b.text(), b.style, Schema::Core);
    if (x.kind != y.kind) return false;
    switch (x.kind) {
        case ResolvedScalar::Kind::Null: return true;
        case ResolvedScalar::Kind::Bool: return x.boolean == y.boolean;
        case ResolvedScalar::Kind::Int: return x.integer == y.integer;
        case ResolvedScalar::Kind::Float:
            return (std::isnan(x.real) && std::isnan(y.real)) || x.real == y.real;
        case ResolvedScalar::Kind::String: return a.text() == b.text();
    }
    return false;
}

inline bool is_null_value(const Node& n) {
    return n.kind == NodeKind::Null ||
           (n.kind == NodeKind::Scalar && resolve_scalar(n.text(), n.style, Schema::Core).kind == ResolvedScalar::Kind::Null);
}

inline std::string key_text(const Node& k) { return k.kind == NodeKind::Scalar ? std::string(k.text()) : render_node(k); }

inline bool same_value(const Node& a, const Node& b, int depth = 0) {
    if (depth > 2000) return true;
    if (is_null_value(a) && is_null_value(b)) return true;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case NodeKind::Scalar: return same_scalar(a, b);
        case NodeKind::Alias: return a.text() == b.text();
        case NodeKind::Null: return true;
        case NodeKind::Sequence:
            if (a.count != b.count) return false;
            for (uint32_t i = 0; i < a.count; ++i)
                if (!same_value(a.children[i], b.children[i], depth + 1)) return false;
            return true;
        case NodeKind::Mapping:
            if (a.count != b.count) return false;
            for (size_t i = 0; i < a.pair_count(); ++i) {
                if (a.key(i).kind != b.key(i).kind) return false;
                if (a.key(i).kind == NodeKind::Scalar ? a.key(i).text() != b.key(i).text()
                                                      : !same_value(a.key(i), b.key(i), depth + 1))
                    return false;
                if (!same_value(a.value(i), b.value(i), depth + 1)) return false;
            }
            return true;
    }
    return false;
}

}  // namespace fuzzing
