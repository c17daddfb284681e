// parse, parse_file, parse_all_docs, safe_load, safe_loads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/load/loader.h"
#include "core/messages/messages.h"
#include "core/schema/schema.h"
#include "core/text/utf8.h"
#include "python/args.h"
#include "python/document.h"
#include "python/errors.h"
#include "python/functions.h"
#include "python/input_text.h"
#include "python/load_entry.h"
#include "python/ref.h"
#include "python/tag_registry.h"
#include "python/to_python.h"

namespace tessel::py {

namespace {

// The failure carries no depth, so the limit the caller asked for is passed in. Syntax and any
// other kind fall through to the generic YamlParseError.
PyObject* raise_load_failure(const LoadFailure& f, uint64_t max_depth) {
    switch (f.kind) {
        case LoadFailure::Kind::DuplicateKey:
            return raise_message(ExcClass::DuplicateKey, messages::format("duplicate-key", {{"key", f.key}}));
        case LoadFailure::Kind::MaxDepth: {
            std::string depth = std::to_string(max_depth);
            return raise_message(ExcClass::MaxDepth, messages::format("max-depth-exceeded", {{"max_depth", depth}}));
        }
        case LoadFailure::Kind::Syntax:
            break;
    }
    return raise_message(ExcClass::Parse, messages::format("yaml-parse-error", {{"detail", f.message}}));
}

// After the schema position come max_depth and then allow_duplicate_keys. For parse, merges_at 1
// and schema_at 2 put max_depth at 3 and duplicates at 4. For safe_load, merges_at -1 and
// schema_at 1 put them at 2 and 3. The schema name is validated last, after the other arguments.
bool read_load_args(const Signature& sig, PyObject** a, int merges_at, int schema_at, LoadArgs& out) {
    if (merges_at >= 0 && a[merges_at] && !arg_bool(sig, merges_at, a[merges_at], out.options.resolve_merges))
        return false;
    if (a[schema_at + 1] && !arg_unsigned(sig, schema_at + 1, a[schema_at + 1], out.options.max_depth)) return false;
    if (a[schema_at + 2] && !arg_bool(sig, schema_at + 2, a[schema_at + 2], out.options.allow_duplicate_keys))
        return false;
    if (a[schema_at]) {
        std::string_view name;
        if (!arg_str(sig, schema_at, a[schema_at], name)) return false;
        auto schema = check_schema(name);
        if (!schema) {
            raise_message(ExcClass::YamlType, unsupported_schema_message(name));
            return false;
        }
        out.schema = *schema;
    }
    return true;
}

// The loader runs with the thread detached. An allocation failure becomes a failed result carrying
// "out of memory" instead of escaping while detached.
LoadResult<LoadedStream> run_load(const SharedText& text, const LoadOptions& options, bool all) {
    Detach detach;
    try {
        return all ? load_all(text, options) : load_one(text, options);
    } catch (const std::bad_alloc&) {
        LoadResult<LoadedStream> r;
        r.failure.message = "out of memory";
        return r;
    }
}

// Every document made from one stream gets that stream's arena and the same source text. The
// loaded tree is attached to the document and not converted.
PyObject* make_document(const LoadedStream& stream, size_t index, const SharedText& source, Schema schema) {
    auto record = std::make_unique<DocumentRecord>();
    record->arena = stream.arena;
    record->root = stream.documents[index];
    record->layout_proven = stream.layout_proven[index];
    record->source = source;
    record->schema = schema;
    return new_document(std::move(record));
}

}  // namespace

PyObject* load_entry(PyObject* input, const LoadArgs& la, LoadMode mode) {
    // Documents and AllValues load the whole stream. Value and AllValues convert to plain Python
    // values instead of building documents.
    bool all = mode == LoadMode::Documents || mode == LoadMode::AllValues;
    bool to_values = mode == LoadMode::Value || mode == LoadMode::AllValues;
    SharedText text = input_text(input);
    if (!text) return nullptr;
    LoadOptions options = la.options;
    options.prove_layout = !to_values;  // documents may be edited
    LoadResult<LoadedStream> r = run_load(text, options, all);
    // raise_load_failure is given the caller's own max_depth for the message.
    if (!r.ok) return raise_load_failure(r.failure, la.options.max_depth);
    std::vector<Node>& docs = r.value.documents;
    if (!all) {
        // Tag handlers run only on the single-document path, and before any conversion.
        if (la.run_tag_handlers && !apply_tag_handlers(docs[0], *r.value.arena)) return nullptr;
        if (to_values) return tree_to_python(docs[0], la.schema);
        return make_document(r.value, 0, text, la.schema);
    }
    // Items are added in stream order. If any item fails, the Ref frees the partly built list.
    Ref list(PyList_New(static_cast<Py_ssize_t>(docs.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < docs.size(); ++i) {
        PyObject* item = to_values ? tree_to_python(docs[i], la.schema) : make_document(r.value, i, text, la.schema);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

PyObject* load_file_entry(std::string_view path, const LoadArgs& la) {
    SharedText text = read_text_file(path);
    if (!text) return nullptr;
    LoadOptions options = la.options;
    // A file always yields a document, so layout proof is always requested.
    options.prove_layout = true;
    LoadResult<LoadedStream> r = run_load(text, options, false);
    if (!r.ok) return raise_load_failure(r.failure, la.options.max_depth);
    if (la.run_tag_handlers && !apply_tag_handlers(r.value.documents[0], *r.value.arena)) return nullptr;
    return make_document(r.value, 0, text, la.schema);
}

namespace {

PyObject* load_documents(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         bool str_only, LoadMode mode) {
    PyObject* a[5];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    // Five names means parse or parse_all_docs, which take resolve_merges at index 1; the
    // four-name safe_* signatures have none.
    int merges_at = sig.count == 5 ? 1 : -1;
    int schema_at = sig.count == 5 ? 2 : 1;
    // parse alone also accepts bytes. For the others, arg_str is called only to raise its standard
    // wrong-type TypeError.
    if (str_only && !PyUnicode_Check(a[0])) {
        std::string_view unused;
        arg_str(sig, 0, a[0], unused);  // raises the wrong-type TypeError
        return nullptr;
    }
    LoadArgs la;
    if (!read_load_args(sig, a, merges_at, schema_at, la)) return nullptr;
    la.run_tag_handlers = mode == LoadMode::Document || mode == LoadMode::Value;
    return load_entry(a[0], la, mode);
}

const char* const kParseNames[] = {"yaml", "resolve_merges", "schema", "max_depth", "allow_duplicate_keys"};
const char* const kSafeNames[] = {"yaml", "schema", "max_depth", "allow_duplicate_keys"};
const char* const kFileNames[] = {"path", "schema", "max_depth", "allow_duplicate_keys"};

}  // namespace

TESSEL_FN(fn_parse) {
    static const Signature sig{"parse", kParseNames, 5, 1};
    return load_documents(sig, args, nargs, kwnames, false, LoadMode::Document);
}

TESSEL_FN(fn_parse_all_docs) {
    static const Signature sig{"parse_all_docs", kParseNames, 5, 1};
    return load_documents(sig, args, nargs, kwnames, true, LoadMode::Documents);
}

TESSEL_FN(fn_safe_load) {
    static const Signature sig{"safe_load", kSafeNames, 4, 1};
    return load_documents(sig, args, nargs, kwnames, true, LoadMode::Value);
}

TESSEL_FN(fn_safe_loads) {
    static const Signature sig{"safe_loads", kSafeNames, 4, 1};
    return load_documents(sig, args, nargs, kwnames, true, LoadMode::AllValues);
}

TESSEL_FN(fn_parse_file) {
    static const Signature sig{"parse_file", kFileNames, 4, 1};
    PyObject* a[4];
    if (!parse_args(sig, args, nargs, kwnames, a)) return nullptr;
    std::string_view path;
    if (!arg_str(sig, 0, a[0], path)) return nullptr;
    LoadArgs la;
    // In kFileNames the schema sits at index 1 and there is no resolve_merges slot.
    if (!read_load_args(sig, a, -1, 1, la)) return nullptr;
    la.run_tag_handlers = true;
    return load_file_entry(path, la);
}

}  // namespace tessel::py
