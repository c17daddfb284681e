// read_markdown and read_markdown_str.
#include <memory>
#include <string>

#include "core/frontmatter/front_matter.h"
#include "core/load/loader.h"
#include "core/messages/messages.h"
#include "core/schema/schema.h"
#include "python/args.h"
#include "python/errors.h"
#include "python/functions.h"
#include "python/input_text.h"
#include "python/ref.h"
#include "python/to_python.h"

namespace tessel::py {

namespace {

// Returns a (front, body) tuple. front is None when no front matter is found. The schema is
// checked before splitting, so a bad schema name fails even for plain Markdown. The body str is
// built first, so its failure is reported before any parsing.
PyObject* split_and_load(std::string_view content, std::string_view schema_name) {
    auto schema = check_schema(schema_name);
    if (!schema) return raise_message(ExcClass::YamlType, unsupported_schema_message(schema_name));
    FrontMatterSplit split = split_front_matter(content);
    Ref body(text_to_str(split.body));
    if (!body) return nullptr;
    if (!split.has_front) return PyTuple_Pack(2, Py_None, body.get());
    // The front-matter slice is copied into owned text that the loaded stream can hold on its own.
    SharedText yaml = make_text(std::string(split.yaml));
    LoadResult<LoadedStream> r;
    {
        // Parsing happens inside this scope, and no Python object is touched until it closes.
        Detach detach;
        r = load_one(yaml, LoadOptions{});
    }
    // Every load failure kind, duplicate keys and depth included, is reported here as
    // YamlParseError.
    if (!r.ok) return raise_message(ExcClass::Parse, messages::format("yaml-parse-error", {{"detail", r.failure.message}}));
    Ref front(tree_to_python(r.value.documents[0], *schema));
    if (!front) return nullptr;
    return PyTuple_Pack(2, front.get(), body.get());
}

const char* const kPathNames[] = {"path", "schema"};
const char* const kContentNames[] = {"content", "schema"};

}  // namespace

TESSEL_FN(fn_read_markdown_str) {
    // One required argument; schema defaults to "core" when omitted.
    static const Signature sig{"read_markdown_str", kContentNames, 2, 1};
    PyObject* a[2];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view content, schema = "core";
    if (!arg_str(sig, 0, a[0], content)) return nullptr;
    if (a[1] && !arg_str(sig, 1, a[1], schema)) return nullptr;
    return split_and_load(content, schema);
}

TESSEL_FN(fn_read_markdown) {
    static const Signature sig{"read_markdown", kPathNames, 2, 1};
    PyObject* a[2];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view path, schema = "core";
    if (!arg_str(sig, 0, a[0], path)) return nullptr;
    if (a[1] && !arg_str(sig, 1, a[1], schema)) return nullptr;
    auto text = read_text_file(path);
    if (!text) return nullptr;
    return split_and_load(text->view(), schema);
}

}  // namespace tessel::py
