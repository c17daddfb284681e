// load -> emit -> load must give the same values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/emit/emitter.h"
#include "core/load/loader.h"
#include "tree_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto text = tessel::make_text(std::string(reinterpret_cast<const char*>(data), size));
    tessel::LoadOptions options;
    // Both loads use the same options, so any difference between them comes from the emitted text
    // alone.
    options.max_depth = 200;
    options.allow_duplicate_keys = true;
    options.resolve_merges = false;
    auto first = tessel::load_all(text, options);
    if (!first.ok) return 0;
    // Each document of the stream is emitted on its own and reloaded as a single document.
    for (const tessel::Node& root : first.value.documents) {
        auto emitted = tessel::emit_yaml(root, tessel::EmitOptions{});
        if (!emitted.ok()) continue;  // nesting beyond the writer's limit
        auto again = tessel::load_one(tessel::make_text(emitted.value()), options);
        if (!again.ok) {
            std::fprintf(stderr, "written text does not load: %s\n---\n%s\n", again.failure.message.c_str(),
                         emitted.value().c_str());
            __builtin_trap();
        }
        // The comparison is by loaded value, so style changes the writer makes are allowed.
        if (!fuzzing::same_value(root, again.value.documents.at(0))) {
            std::fprintf(stderr, "written text loads differently:\n%s\n", emitted.value().c_str());
            __builtin_trap();
        }
    }
    return 0;
}
