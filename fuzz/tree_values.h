// Comparing trees by the values they load as: scalars by their typed value under
// the core schema (so a style change that keeps the value compares equal),
// mappings by key text and value, sequences item by item, aliases by name.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/schema/schema.h"
#include "core/text/whitespace.h"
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

// Strings the writer cannot make read back as strings: white space only, or
// text that reads as another type once quoted around characters a block scalar
// cannot hold (quoted scalars are typed, and block scalars drop blank lines).
inline bool unwritable_string(const Node& n) {
    if (n.kind != NodeKind::Scalar || n.text().empty()) return false;
    if (resolve_scalar(n.text(), n.style, Schema::Core).kind != ResolvedScalar::Kind::String) return false;
    if (trim_unicode_space(n.text()).empty()) return true;
    static constexpr std::string_view kQuotedOnly[] = {"\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\x0B", "\x0C"};
    bool quoted_only = false;
    for (std::string_view c : kQuotedOnly) quoted_only |= n.text().find(c) != std::string_view::npos;
    return quoted_only && resolve_scalar(n.text(), ScalarStyle::DoubleQuoted, Schema::Core).kind != ResolvedScalar::Kind::String;
}

inline bool is_null_value(const Node& n) {
    return n.kind == NodeKind::Null ||
           (n.kind == NodeKind::Scalar && resolve_scalar(n.text(), n.style, Schema::Core).kind == ResolvedScalar::Kind::Null);
}

inline std::string key_text(const Node& k) { return k.kind == NodeKind::Scalar ? std::string(k.text()) : render_node(k); }

inline bool same_value(const Node& a, const Node& b, int depth = 0) {
    if (depth > 2000) return true;
    if (is_null_value(a) && is_null_value(b)) return true;
    if (unwritable_string(a) && (is_null_value(b) || b.kind == NodeKind::Scalar)) return true;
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
        case NodeKind::Mapping: {
            // As loaded values: scalar keys by their text; other keys pair by pair
            // in order. Keys of one text that differ by comment or style are
            // distinct keys here, but which of them merge once written depends on
            // where the comments land, so only their text is compared (null value).
            auto split = [](const Node& m, std::map<std::string_view, const Node*>& by_text,
                            std::vector<std::pair<const Node*, const Node*>>& complex) {
                for (size_t i = 0; i < m.pair_count(); ++i) {
                    if (m.key(i).kind == NodeKind::Scalar) {
                        auto [it, fresh] = by_text.emplace(m.key(i).text(), &m.value(i));
                        if (!fresh) it->second = nullptr;
                    } else {
                        complex.emplace_back(&m.key(i), &m.value(i));
                    }
                }
            };
            std::map<std::string_view, const Node*> ta, tb;
            std::vector<std::pair<const Node*, const Node*>> ca, cb;
            split(a, ta, ca);
            split(b, tb, cb);
            if (ta.size() != tb.size() || ca.size() != cb.size()) return false;
            for (auto& [k, v] : ta) {
                auto it = tb.find(k);
                if (it == tb.end()) return false;
                if (v && it->second && !same_value(*v, *it->second, depth + 1)) return false;
            }
            for (size_t i = 0; i < ca.size(); ++i)
                if (!same_value(*ca[i].first, *cb[i].first, depth + 1) ||
                    !same_value(*ca[i].second, *cb[i].second, depth + 1))
                    return false;
            return true;
        }
    }
    return false;
}

}  // namespace fuzzing
