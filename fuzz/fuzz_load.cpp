// Arbitrary bytes into the loader: every document of the stream, with a small
// or a large depth limit and either duplicate-key rule. Nothing may crash, hang
// or leak; failures are ordinary results. A document the loader proves laid out
// for splicing must pass the splice engine's own check of the tree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/edit/splice.h"
#include "core/load/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    tessel::LoadOptions options;
    options.max_depth = (data[0] & 1) ? 8 : 100000;
    options.allow_duplicate_keys = (data[0] & 2) != 0;
    options.resolve_merges = (data[0] & 4) == 0;
    options.prove_layout = true;
    auto text = tessel::make_text(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    auto all = tessel::load_all(text, options);
    auto one = tessel::load_one(text, options);
    if (all.ok != one.ok) __builtin_trap();  // one stream, one verdict
    if (all.ok) {
        tessel::LineIndex lines(text->view());
        for (size_t i = 0; i < all.value.documents.size(); ++i)
            if (all.value.layout_proven[i] && !tessel::layout_allows_splicing(all.value.documents[i], text->view(), lines))
                __builtin_trap();
    }
    return 0;
}
