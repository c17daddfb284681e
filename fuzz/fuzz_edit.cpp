// A document plus a byte-coded sequence of edits. After every successful edit
// the flushed text must reload to the edited tree; a failed edit must leave
// the tree as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/edit/edit_ops.h"
#include "core/emit/emitter.h"
#include "core/load/loader.h"
#include "tree_values.h"

using namespace tessel;

namespace {

// Candidate texts for new scalars and renamed keys; every selector takes one of them by `% count`,
// so any byte value picks a valid entry.
const char* const kTexts[] = {"1", "true", "a b", "", "x", "null", "1.5", "a: b", " lead", "#c", "multi\nline", "k"};

Node make_value(uint8_t sel, Arena& arena) {
    // The low bits of `sel` choose the text and bits 4–5 choose the shape. For example, sel 0x25
    // gives 37 % 12 = 1, the text "true", and (0x25 >> 4) & 3 = 2, a two-item sequence.
    std::string_view text = kTexts[sel % (sizeof kTexts / sizeof *kTexts)];
    Node scalar = make_scalar(arena.copy(text), string_scalar_style(text));
    switch ((sel >> 4) & 3) {
        case 1: {
            // A one-pair mapping with the fixed key "key" and the chosen scalar as its value.
            Node m = make_mapping(false);
            append_child(m, make_scalar(arena.copy("key")), arena);
            append_child(m, scalar, arena);
            return m;
        }
        case 2: {
            Node s = make_sequence(false);
            append_child(s, scalar, arena);
            append_child(s, make_scalar("2"), arena);
            return s;
        }
        case 3: return make_null();
        default: return scalar;
    }
}

// A path into the current tree chosen by the selector's bits, sometimes ending in a new key.
EditPath make_path(const Node& root, uint8_t sel, uint8_t index_byte) {
    EditPath path;
    const Node* n = &root;
    // `sel & 3` gives a walk of 0 to 3 steps. In mappings the bits from 2 up pick the pair, and in
    // sequences `index_byte` picks the item.
    int depth = sel & 3;
    for (int d = 0; d < depth; ++d) {
        if (n->kind == NodeKind::Mapping && n->pair_count()) {
            size_t i = (sel >> 2) % n->pair_count();
            const Node& k = n->key(i);
            // A Key segment can only name a scalar key, so the walk stops at a complex key.
            if (k.kind != NodeKind::Scalar) break;
            path.push_back(PathSegment::Key(std::string(k.text())));
            n = &n->value(i);
        } else if (n->kind == NodeKind::Sequence && n->count) {
            int64_t i = static_cast<int64_t>(index_byte % n->count);
            // The high bit turns the same item into its negative form. With 3 items and index_byte
            // 0x85, 133 % 3 = 1 becomes -2, and the next line maps -2 back to children[1].
            if (index_byte & 0x80) i -= n->count;
            path.push_back(PathSegment::Index(i));
            n = &n->children[i < 0 ? i + n->count : i];
        } else {
            break;
        }
    }
    // Bit 7 adds a key "new0" to "new3", which edit_set can create when it is absent.
    if (sel & 0x80) path.push_back(PathSegment::Key("new" + std::to_string(index_byte & 3)));
    // Bit 6 without bit 7 adds a raw signed index from -128 to 127, which may lie outside the
    // sequence, so edits reach their range checks.
    if ((sel & 0x40) && !(sel & 0x80)) path.push_back(PathSegment::Index(static_cast<int8_t>(index_byte)));
    return path;
}

// Writes the edited document out and requires the written text to load as one document that equals
// the in-memory tree by value, not by presentation.
void check_reload(DocumentRecord& doc, const LoadOptions& options) {
    Status st = flush(doc);
    if (!st.ok()) return;  // the writer's depth limit
    if (std::getenv("TESSEL_FUZZ_DEBUG"))
        std::fprintf(stderr, "--- text\n%.*s---\n", static_cast<int>(doc.source->size()), doc.source->view().data());
    auto again = load_one(doc.source, options);
    if (!again.ok) {
        std::fprintf(stderr, "edited text does not load: %s\n---\n%.*s\n", again.failure.message.c_str(),
                     static_cast<int>(doc.source->size()), doc.source->view().data());
        __builtin_trap();
    }
    if (!fuzzing::same_value(doc.root, again.value.documents.at(0))) {
        std::fprintf(stderr, "edited text loads differently:\n%.*s\n", static_cast<int>(doc.source->size()),
                     doc.source->view().data());
        if (std::getenv("TESSEL_FUZZ_DEBUG"))
            std::fprintf(stderr, "tree:     %s\nreloaded: %s\n", render_node(doc.root).c_str(),
                         render_node(again.value.documents.at(0)).c_str());
        __builtin_trap();
    }
}

}  // namespace

// Input is the document text up to the first NUL, then 4-byte edits: op[0] picks the kind and its
// high bit requests a reload check, op[1] is the path selector, op[2] the index byte and op[3] the
// value selector.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* sep = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!sep) return 0;
    size_t text_len = static_cast<size_t>(sep - data);
    LoadOptions options;
    options.max_depth = 64;
    // prove_layout is requested so layout_proven[0] is filled in for the record.
    options.prove_layout = true;
    auto text = make_text(std::string(reinterpret_cast<const char*>(data), text_len));
    auto loaded = load_one(text, options);
    if (!loaded.ok) return 0;
    DocumentRecord doc;
    doc.arena = loaded.value.arena;
    doc.root = loaded.value.documents[0];
    doc.source = text;
    doc.layout_proven = loaded.value.layout_proven[0];  // the first edit trusts the proof, as documents do
    const uint8_t* op = sep + 1;
    const uint8_t* end = data + size;
    int count = 0;
    // At most 16 edits run; fewer than 4 trailing bytes are ignored.
    while (op + 4 <= end && count++ < 16) {
        Arena& arena = doc.edit_arena();
        Node value = make_value(op[3], arena);
        EditPath path = make_path(doc.root, op[1], op[2]);
        // The pre-edit clone lives in its own arena, so the comparison after the edit is not
        // affected by the edit changing nodes in place.
        Arena before_arena;
        // edit_set turns a null root into an empty mapping before it looks at the path, so that
        // change is allowed even when the edit fails.
        bool null_root = doc.root.kind == NodeKind::Null;
        Node before = clone_node(doc.root, before_arena, true);
        Status st = ok_status();
        switch (op[0] % 6) {
            case 0: st = edit_set(doc, path, value); break;
            case 1: st = edit_delete(doc, path); break;
            case 2: st = edit_append(doc, path, value); break;
            // `int8_t % 5` keeps the index in -4..4, which covers negative, in-range and
            // past-the-end positions.
            case 3: st = edit_insert(doc, path, static_cast<int8_t>(op[2]) % 5, value); break;
            case 4: st = edit_rename(doc, path, kTexts[op[3] % (sizeof kTexts / sizeof *kTexts)]); break;
            // The edit runs inside a snapshot, and op[3] bit 0 decides whether the snapshot is
            // restored or dropped, keeping the edit.
            case 5:
                push_snapshot(doc);
                st = edit_set(doc, path, value);
                pop_snapshot(doc, op[3] & 1);
                break;
        }
        // A failed edit changes nothing (a null root may have become an empty mapping).
        if (!st.ok() && !null_root && !nodes_equal(before, doc.root)) {
            std::fprintf(stderr, "failed edit changed the tree: %s\n", st.failure().message.c_str());
            __builtin_trap();
        }
        if (std::getenv("TESSEL_FUZZ_DEBUG")) {
            std::fprintf(stderr, "op %d kind %d path [", count, op[0] % 6);
            for (const PathSegment& seg : path) std::fprintf(stderr, "%s,", seg.display().c_str());
            std::fprintf(stderr, "] -> %s\n", st.ok() ? "ok" : st.failure().message.c_str());
        }
        // Optional check after this edit; the check after the loop always runs.
        if (op[0] & 0x80) check_reload(doc, options);
        op += 4;
    }
    check_reload(doc, options);
    return 0;
}
