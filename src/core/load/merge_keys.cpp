/*
 * Resolves "<<" merge keys in two pre-order passes over a loaded tree. The first pass copies each
 * anchored mapping into a table keyed by anchor name and notes whether any plain "<<" key exists.
 * The second rewrites each mapping whose merge key names table entries, placing the copied pairs
 * before the mapping's own. The table is complete before any rewrite, so a repeated anchor
 * resolves to the last mapping with that name in walk order, copied before merging.
 */
#include "core/load/merge_keys.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tessel {

namespace {
using MergeTable = std::unordered_map<std::string_view, Node>;  // anchor -> copy of the mapping

// Only an undecorated plain "<<" counts, so a quoted or tagged "<<" stays an ordinary key.
bool is_merge_key(const Node& k) {
    return k.kind == NodeKind::Scalar && k.style == ScalarStyle::Plain && k.chomping == Chomping::Clip &&
           k.text() == "<<" && k.decor == nullptr;
}

// Pre-order over mapping values and sequence items, never into keys.
template <typename Visit>
void walk_values(Node& root, Visit visit) {
    std::vector<Node*> stack{&root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        visit(*n);
        if (n->kind == NodeKind::Mapping) {
            // Children are pushed in reverse so they are visited first to last; keys are never
            // pushed, so a mapping used as a key is neither recorded nor merged.
            for (size_t i = n->pair_count(); i-- > 0;) stack.push_back(&n->value(i));
        } else if (n->kind == NodeKind::Sequence) {
            for (uint32_t i = n->count; i-- > 0;) stack.push_back(&n->children[i]);
        }
    }
}

// Only the first own_pairs keys are compared, so a pair collected from a source never counts as
// explicit.
bool has_key(const Node& mapping, size_t own_pairs, const Node& key) {
    for (size_t i = 0; i < own_pairs; ++i)
        if (nodes_equal(mapping.key(i), key)) return true;
    return false;
}

void merge_into(Node& m, const MergeTable& table, Arena& arena) {
    // Only the first "<<" key is merged; a later one stays an ordinary pair.
    ptrdiff_t at = -1;
    for (size_t i = 0; i < m.pair_count(); ++i) {
        if (is_merge_key(m.key(i))) {
            at = static_cast<ptrdiff_t>(i);
            break;
        }
    }
    if (at < 0) return;
    const Node& value = m.value(static_cast<size_t>(at));
    std::vector<const Node*> sources;
    auto add_source = [&](const Node& alias) {
        auto it = table.find(alias.text());
        if (it != table.end()) sources.push_back(&it->second);
    };
    // Aliases without a table entry, and any value or item that is not an alias, contribute
    // nothing.
    if (value.kind == NodeKind::Alias) {
        add_source(value);
    } else if (value.kind == NodeKind::Sequence) {
        for (uint32_t i = 0; i < value.count; ++i)
            if (value.children[i].kind == NodeKind::Alias) add_source(value.children[i]);
    }
    // Collected pairs: a later source's value replaces an earlier one in place.
    std::vector<Node> collected;  // key, value, key, value, ...
    size_t own = m.pair_count();
    for (const Node* src : sources) {
        for (size_t i = 0; i < src->pair_count(); ++i) {
            const Node& k = src->key(i);
            if (has_key(m, own, k)) continue;
            Node kc = clone_node(k, arena, true);
            Node vc = clone_node(src->value(i), arena, true);
            clear_range_deep(kc);
            clear_range_deep(vc);
            bool replaced = false;
            // With sources A then B both defining x, B's value overwrites A's in A's position.
            for (size_t j = 0; j < collected.size(); j += 2) {
                if (nodes_equal(collected[j], kc)) {
                    collected[j + 1] = vc;
                    replaced = true;
                    break;
                }
            }
            if (!replaced) {
                collected.push_back(kc);
                collected.push_back(vc);
            }
        }
    }
    if (collected.empty()) return;
    // The last pair takes the merge key's place, then the collected pairs go first.
    size_t last = own - 1;
    // Example: with pairs a, <<, b, c, the pair c moves into slot 1, leaving a, c, b after the
    // collected pairs.
    if (static_cast<size_t>(at) != last) {
        m.key(static_cast<size_t>(at)) = m.key(last);
        m.value(static_cast<size_t>(at)) = m.value(last);
    }
    size_t remaining = 2 * (own - 1);
    size_t total = collected.size() + remaining;
    Node* fresh = arena.allocate_array<Node>(total);
    for (size_t i = 0; i < collected.size(); ++i) fresh[i] = collected[i];
    for (size_t i = 0; i < remaining; ++i) fresh[collected.size() + i] = m.children[i];
    m.children = fresh;
    m.count = static_cast<uint32_t>(total);
    m.capacity = m.count;
}
}  // namespace

void resolve_merge_keys(Node& root, Arena& arena) {
    MergeTable table;
    bool any_merge = false;
    walk_values(root, [&](Node& n) {
        if (n.kind != NodeKind::Mapping) return;
        if (n.has_anchor()) {
            Node copy = make_mapping(n.flow_style);
            copy.count = n.count;
            copy.capacity = n.count;
            copy.children = arena.allocate_array<Node>(n.count);
            for (uint32_t i = 0; i < n.count; ++i) copy.children[i] = clone_node(n.children[i], arena, true);
            table[n.anchor()] = copy;
        }
        if (!any_merge)
            for (size_t i = 0; i < n.pair_count(); ++i)
                if (is_merge_key(n.key(i))) any_merge = true;
    });
    // Nothing is rewritten without a merge key or an anchored mapping to merge from.
    if (!any_merge || table.empty()) return;
    walk_values(root, [&](Node& n) {
        if (n.kind == NodeKind::Mapping) merge_into(n, table, arena);
    });
}

}  // namespace tessel
