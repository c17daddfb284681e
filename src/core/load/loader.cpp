#include "core/load/loader.h"

#include <algorithm>
#include <cstring>

#include "core/load/document_builder.h"
#include "core/load/event_parser.h"
#include "core/load/merge_keys.h"
#include "core/text/utf8.h"
#include "core/text/whitespace.h"

namespace tessel {

namespace {

std::string syntax_message(const ParserError& err, std::string_view text) {
    std::string msg = "YAML parse error: " + err.description;
    if (err.has_mark) {
        // Line and column come from the offset: at the end of a text without a
        // final line break the parser's own line number points past the text.
        uint64_t offset = err.mark.offset <= text.size() ? err.mark.offset : text.size();
        std::string_view before = text.substr(0, offset);
        size_t line_start = before.rfind('\n');
        line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
        size_t line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
        size_t column = count_code_points(before.substr(line_start)) + 1;
        msg += " at byte " + std::to_string(count_code_points(before)) + " line " + std::to_string(line) +
               " column " + std::to_string(column);
    }
    return msg;
}

LoadResult<LoadedStream> run(const SharedText& source, const LoadOptions& options, bool all) {
    LoadResult<LoadedStream> out;
    out.value.arena = std::make_shared<Arena>();
    Arena& arena = *out.value.arena;
    arena.pin(source);
    std::string_view text = source->view();

    if (trim_unicode_space(text).empty()) {
        if (!all) {
            out.value.documents.push_back(make_null());
            out.value.layout_proven.push_back(false);
        }
        out.ok = true;
        return out;
    }
    // The parser must only ever see valid UTF-8: it can end the stream silently at a bad byte.
    Utf8Check utf8 = check_utf8(text);
    if (!utf8.ok) {
        out.failure.message = "YAML parse error: invalid UTF-8: " + utf8_error_detail(utf8);
        return out;
    }

    // A NUL byte is not allowed in YAML, and the parser would take it for the end of the input.
    if (const void* nul = std::memchr(text.data(), 0, text.size())) {
        ParserError err;
        err.description = "invalid character U+0000";
        err.has_mark = true;
        err.mark.offset = static_cast<uint64_t>(static_cast<const char*>(nul) - text.data());
        out.failure.message = syntax_message(err, text);
        return out;
    }
    DocumentBuilder builder(text, arena, options);
    EventParser parser;
    ParserEvent ev;
    if (parser.start(text))
        while (parser.next(ev)) builder.on_event(ev);
    if (parser.failed()) {
        out.failure.message = syntax_message(parser.error(), text);
        return out;
    }
    if (builder.has_duplicate()) {
        out.failure.kind = LoadFailure::Kind::DuplicateKey;
        out.failure.key = builder.duplicate_key();
        out.failure.message = "duplicate key: " + builder.duplicate_key();
        return out;
    }
    if (builder.depth_exceeded()) {
        out.failure.kind = LoadFailure::Kind::MaxDepth;
        out.failure.message = "YAML parse error: max depth exceeded (max=" + std::to_string(options.max_depth) + ")";
        return out;
    }
    std::vector<Node>& docs = out.value.documents;
    std::vector<bool>& proven = out.value.layout_proven;
    if (all) {
        docs = std::move(builder.documents());
        proven = std::move(builder.layout_proven());
        if (docs.empty()) docs.push_back(builder.has_root() ? builder.root() : make_null());
    } else {
        docs.push_back(builder.has_root() ? builder.root() : make_null());
        proven.push_back(builder.root_layout_proven());
    }
    proven.resize(docs.size(), false);
    if (options.resolve_merges && builder.saw_merge_key()) {
        for (Node& root : docs) resolve_merge_keys(root, arena);
        proven.assign(docs.size(), false);  // merged pairs are not where the text has them
    }
    out.ok = true;
    return out;
}

}  // namespace

LoadResult<LoadedStream> load_one(const SharedText& source, const LoadOptions& options) {
    return run(source, options, false);
}

LoadResult<LoadedStream> load_all(const SharedText& source, const LoadOptions& options) {
    return run(source, options, true);
}

}  // namespace tessel
