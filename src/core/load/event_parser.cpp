/*
 * Wraps a libfyaml parser as a pull source of ParserEvent values over one text. start creates a
 * diagnostics object that collects messages, and a parser over the string. Each next call frees
 * the previous libfyaml event, parses the next one and fills ev with its kind, marks, style,
 * scalar text, anchor and tag. Views in ev that point into the event or into Impl's scratch
 * strings are valid only until the following call. When parsing stops on an error, failed_ is set
 * and error_ gets the first diagnostic's message and position.
 */
#include "core/load/event_parser.h"

#include <libfyaml.h>

#include <cstring>

#include "core/load/fy_setup.h"
#include "core/load/quoted_scalar.h"
#include "core/text/utf8.h"

// Part of libfyaml's library but not of its public header.
extern "C" {
const char* fy_token_get_direct_output(struct fy_token* fyt, size_t* sizep);
const char* fy_tag_token_get_directive_prefix(struct fy_token* fyt, size_t* td_prefix_sizep);
}

namespace tessel {

namespace {
// Tags whose full text begins with this prefix are given the "!!" handle.
constexpr std::string_view kStandardPrefix = "tag:yaml.org,2002:";

// A null mark gives all zeros; negative line or column values are clamped to 0.
Mark to_mark(const fy_mark* m) {
    Mark out;
    if (!m) return out;
    out.offset = m->input_pos;
    out.line = m->line < 0 ? 0 : static_cast<uint64_t>(m->line);
    out.column = m->column < 0 ? 0 : static_cast<uint64_t>(m->column);
    return out;
}

ScalarStyle to_style(enum fy_scalar_style s) {
    switch (s) {
        case FYSS_SINGLE_QUOTED: return ScalarStyle::SingleQuoted;
        case FYSS_DOUBLE_QUOTED: return ScalarStyle::DoubleQuoted;
        case FYSS_LITERAL: return ScalarStyle::Literal;
        case FYSS_FOLDED: return ScalarStyle::Folded;
        default: return ScalarStyle::Plain;
    }
}

std::string_view trim_message(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
    return s;
}
}  // namespace

struct EventParser::Impl {
    fy_diag* diag = nullptr;
    fy_parser* parser = nullptr;
    fy_event* pending = nullptr;  // event handed out last, freed on the next call
    // Created on first use by token_text and reused for every later token.
    fy_token_iter* iter = nullptr;
    std::string output;           // text the diagnostics wrote without a position
    std::string scratch_value;    // processed scalar text when it differs from the source
    std::string scratch_tag;
    std::string_view text;
    bool started = false;
    bool finished = false;

    // The pending event is freed first because fy_parser_event_free needs the parser that is
    // destroyed after it.
    ~Impl() {
        release_event();
        if (iter) fy_token_iter_destroy(iter);
        if (parser) fy_parser_destroy(parser);
        if (diag) fy_diag_destroy(diag);
    }

    void release_event() {
        if (pending) {
            fy_parser_event_free(parser, pending);
            pending = nullptr;
        }
    }

    // Processed text of a token. Direct output points into the parsed text;
    // otherwise the chunks are gathered here, which keeps libfyaml from
    // formatting into buffers of its own.
    std::string_view token_text(fy_token* tok, std::string& scratch) {
        if (!tok) return {};
        size_t len = 0;
        const char* direct = fy_token_get_direct_output(tok, &len);
        if (direct) return std::string_view(direct, len);
        // The returned view points into scratch, so it lasts only until the next token_text call
        // with the same buffer.
        scratch.clear();
        if (!iter) iter = fy_token_iter_create(nullptr);
        fy_token_iter_start(tok, iter);
        const fy_iter_chunk* chunk = nullptr;
        int err = 0;
        while ((chunk = fy_token_iter_chunk_next(iter, chunk, &err)) != nullptr) scratch.append(chunk->str, chunk->len);
        fy_token_iter_finish(iter);
        return scratch;
    }
};

EventParser::EventParser() : impl_(std::make_unique<Impl>()) {}
EventParser::~EventParser() = default;

bool EventParser::start(std::string_view text) {
    Impl& im = *impl_;
    im.text = text;
    im.diag = create_collecting_diag(&im.output);
    if (!im.diag) {
        failed_ = true;
        error_.description = "cannot create the parser diagnostics";
        return false;
    }
    im.parser = create_fy_parser(im.diag);
    // An empty view may have a null data pointer, so "" is passed to give libfyaml a valid
    // address.
    if (!im.parser || fy_parser_set_string(im.parser, text.empty() ? "" : text.data(), text.size()) != 0) {
        failed_ = true;
        error_.description = "cannot create the parser";
        return false;
    }
    im.started = true;
    return true;
}

bool EventParser::next(ParserEvent& ev) {
    Impl& im = *impl_;
    // Freeing first ends the lifetime of the views handed out by the previous call.
    im.release_event();
    // Returns false before start, after the stream ended, and after any failure.
    if (!im.started || im.finished || failed_) return false;
    fy_event* fe = fy_parser_parse(im.parser);
    if (!fe) {
        im.finished = true;
        // A null event with no stream or diagnostic error is the normal end: false is returned and
        // failed_ stays unset.
        if (fy_parser_get_stream_error(im.parser) || fy_diag_got_error(im.diag)) {
            failed_ = true;
            void* it = nullptr;
            // Only the first collected error is reported.
            fy_diag_error* de = fy_diag_errors_iterate(im.diag, &it);
            if (de) {
                error_.description = de->msg ? trim_message(de->msg) : "parse error";
                if (de->fyt) {
                    const fy_mark* m = fy_token_start_mark(de->fyt);
                    error_.mark = to_mark(m);
                    error_.has_mark = m != nullptr;
                }
                // Without a token mark, the diagnostic's own line and column are used; the offset
                // is left as it was.
                if (!error_.has_mark && de->line >= 0) {
                    error_.mark.line = static_cast<uint64_t>(de->line);
                    error_.mark.column = static_cast<uint64_t>(de->column);
                    error_.has_mark = true;
                }
            } else {
                // With no structured error, the text the diagnostics wrote is used, or "invalid
                // YAML" when there is none.
                std::string_view out = trim_message(im.output);
                error_.description = out.empty() ? std::string("invalid YAML") : std::string(out);
            }
        }
        return false;
    }
    im.pending = fe;
    // Fields are reset on every call so nothing stale from the previous event leaks into this one.
    ev.value = {};
    ev.style = ScalarStyle::Plain;
    ev.flow = false;
    ev.implicit = false;
    ev.has_anchor = false;
    ev.has_tag = false;
    ev.start = to_mark(fy_event_start_mark(fe));
    ev.end = to_mark(fy_event_end_mark(fe));
    fy_token* anchor = nullptr;
    fy_token* tag = nullptr;
    switch (fe->type) {
        case FYET_STREAM_START: ev.type = EventType::StreamStart; break;
        case FYET_STREAM_END: ev.type = EventType::StreamEnd; break;
        case FYET_DOCUMENT_START:
            ev.type = EventType::DocumentStart;
            ev.implicit = fe->document_start.implicit;
            break;
        case FYET_DOCUMENT_END:
            ev.type = EventType::DocumentEnd;
            ev.implicit = fe->document_end.implicit;
            break;
        case FYET_MAPPING_START:
            ev.type = EventType::MappingStart;
            ev.flow = fy_event_get_node_style(fe) == FYNS_FLOW;
            anchor = fe->mapping_start.anchor;
            tag = fe->mapping_start.tag;
            break;
        case FYET_MAPPING_END: ev.type = EventType::MappingEnd; break;
        case FYET_SEQUENCE_START:
            ev.type = EventType::SequenceStart;
            ev.flow = fy_event_get_node_style(fe) == FYNS_FLOW;
            anchor = fe->sequence_start.anchor;
            tag = fe->sequence_start.tag;
            break;
        case FYET_SEQUENCE_END: ev.type = EventType::SequenceEnd; break;
        case FYET_SCALAR:
            ev.type = EventType::Scalar;
            anchor = fe->scalar.anchor;
            tag = fe->scalar.tag;
            ev.style = to_style(fy_token_scalar_style(fe->scalar.value));
            if (ev.style == ScalarStyle::SingleQuoted || ev.style == ScalarStyle::DoubleQuoted) {
                // Quoted text is decoded here from the source: libfyaml mis-decodes
                // some quoted scalars (for example ones made only of '' escapes).
                uint64_t from = ev.start.offset, to = ev.end.offset;
                if (from <= to && to <= im.text.size())
                    ev.value = decode_quoted(im.text.substr(from, to - from),
                                             ev.style == ScalarStyle::DoubleQuoted, im.scratch_value);
                else
                    ev.value = im.token_text(fe->scalar.value, im.scratch_value);
            } else {
                ev.value = im.token_text(fe->scalar.value, im.scratch_value);
            }
            break;
        case FYET_ALIAS:
            ev.type = EventType::Alias;
            ev.value = im.token_text(fe->alias.anchor, im.scratch_value);
            break;
        default:
            // Event types not listed are reported as StreamEnd.
            ev.type = EventType::StreamEnd;
            break;
    }
    if (anchor) {
            size_t len = 0;
        const char* a = fy_token_get_text(anchor, &len);
        // has_anchor is set only when the token yields text.
        ev.has_anchor = a != nullptr;
        ev.anchor = a ? std::string_view(a, len) : std::string_view();
    }
    // Splits the tag into handle and suffix. With a directive prefix matched, for example "!!str"
    // whose full text is the standard prefix plus "str", the handle is "!!" and the suffix "str".
    // A full text starting with the standard prefix also gets "!!". A text starting with '!' gets
    // the handle "!". Anything else keeps an empty handle and the whole text as suffix.
    if (tag) {
        size_t full_len = 0, handle_len = 0, prefix_len = 0;
        const char* full = fy_token_get_text(tag, &full_len);
        const char* handle = fy_tag_token_handle(tag, &handle_len);
        const char* prefix = fy_tag_token_get_directive_prefix(tag, &prefix_len);
        std::string_view f = full ? std::string_view(full, full_len) : std::string_view();
        std::string_view p = prefix ? std::string_view(prefix, prefix_len) : std::string_view();
        ev.has_tag = true;
        // Needs a non-empty handle and a full text that begins with the directive's prefix.
        if (handle && handle_len && f.substr(0, p.size()) == p) {
            ev.tag_suffix = f.substr(p.size());
            ev.tag_handle = p == kStandardPrefix ? std::string_view("!!") : p;
        } else if (f.substr(0, kStandardPrefix.size()) == kStandardPrefix) {
            ev.tag_handle = "!!";
            ev.tag_suffix = f.substr(kStandardPrefix.size());
        } else if (!f.empty() && f[0] == '!') {
            ev.tag_handle = "!";
            ev.tag_suffix = f.substr(1);
        } else {
            ev.tag_handle = {};
            ev.tag_suffix = f;
        }
    }
    return true;
}

}  // namespace tessel
