/*
 * Resolves edit paths. value_equal and find_edit_key decide which key an edit names, and walk_path
 * descends from the root one segment at a time, collecting each node it passes so that callers can
 * inspect the whole chain.
 */
#include "core/edit/edit_path.h"

namespace tessel {

bool value_equal(const Node& a, const Node& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case NodeKind::Scalar: return a.text() == b.text();
        case NodeKind::Null: return true;
        case NodeKind::Alias: return false;
        case NodeKind::Sequence:
            if (a.count != b.count) return false;
            for (uint32_t i = 0; i < a.count; ++i)
                if (!value_equal(a.children[i], b.children[i])) return false;
            return true;
        case NodeKind::Mapping:
            if (a.count != b.count) return false;
            // Pairs match in any order: each pair of a must equal some pair of b, key and value
            // alike, so with equal counts {x: 1, y: 2} equals {y: 2, x: 1}.
            for (size_t i = 0; i < a.pair_count(); ++i) {
                bool found = false;
                for (size_t j = 0; j < b.pair_count() && !found; ++j)
                    found = value_equal(a.key(i), b.key(j)) && value_equal(a.value(i), b.value(j));
                if (!found) return false;
            }
            return true;
    }
    return false;
}

ptrdiff_t find_edit_key(const Node& mapping, std::string_view text) {
    for (size_t i = 0; i < mapping.pair_count(); ++i) {
        const Node& k = mapping.key(i);
        // Only scalar keys are compared, so a null or collection key is never found by its text.
        if (k.kind == NodeKind::Scalar && k.text() == text) return static_cast<ptrdiff_t>(i);
    }
    return -1;
}

WalkResult walk_path(Node& root, const EditPath& path, size_t count) {
    WalkResult out;
    Node* n = &root;
    out.chain.push_back(n);
    for (size_t i = 0; i < count && i < path.size(); ++i) {
        const PathSegment& seg = path[i];
        if (n->kind == NodeKind::Mapping && !seg.is_index) {
            ptrdiff_t at = find_edit_key(*n, seg.key);
            // On failure the chain still holds every node reached before the failing segment.
            if (at < 0) {
                out.ok = false;
                out.detail = "missing-path:" + seg.display();
                return out;
            }
            n = &n->value(static_cast<size_t>(at));
        } else if (n->kind == NodeKind::Sequence && seg.is_index) {
            int64_t len = n->count;
            // A negative index counts from the end: in a sequence of three, -1 becomes 2, while -4
            // becomes -1 and fails.
            int64_t at = seg.index < 0 ? seg.index + len : seg.index;
            if (at < 0 || at >= len) {
                out.ok = false;
                out.detail = "missing-path:" + seg.display();
                return out;
            }
            n = &n->children[at];
        } else {
            out.ok = false;
            out.detail = "cannot-descend-into-scalar:" + seg.display();
            return out;
        }
        out.chain.push_back(n);
    }
    return out;
}

}  // namespace tessel
