/*
 * Drives libfyaml's parser one event per call to next, pulling input through pull_input from the
 * ChunkCharIter, and converts each fy_event into a StreamEvent. Impl owns the diag, the parser and
 * a token iterator created on first use, and keeps the per-document anchor table that gives
 * anchors numbered names and resolves aliases against it. Quoted scalars are decoded again from
 * their raw source bytes, and quoted and block scalars have their start moved back onto the quote
 * or indicator. Every end or failure sets finished, after which next only returns Exhausted.
 */
#include "core/stream/lazy_event_parser.h"

#include <libfyaml.h>

#include <cstring>
#include <new>
#include <unordered_map>

#include "core/load/fy_setup.h"
#include "core/load/quoted_scalar.h"
#include "core/stream/event_text.h"
#include "core/text/utf8.h"

// Part of libfyaml's library but not of its public header.
extern "C" {
// convert and fix_scalar_start read the bytes around the pointer that fy_atom_data returns for a
// scalar token.
const char* fy_token_get_direct_output(struct fy_token* fyt, size_t* sizep);
struct fy_atom* fy_token_atom(struct fy_token* fyt);
const char* fy_atom_data(const struct fy_atom* atom);
}

namespace tessel {

namespace {

// Strips trailing newlines, carriage returns and spaces so a diagnostic ends on its last word; an
// all-blank message becomes empty.
std::string_view trim_message(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
    return s;
}

// libfyaml's input callback. The request is filled completely until the input
// ends: libfyaml 0.9.4 can loop forever on short reads near the end of input.
// Failures never reach libfyaml as an error code; they end the input and stay
// recorded in the iterator.
ssize_t pull_input(void* user, void* buf, size_t count) {
    // A 0 from fill and a 0 from the catch paths look the same to libfyaml; next tells them apart
    // afterwards through take_error.
    auto* chars = static_cast<ChunkCharIter*>(user);
    try {
        return static_cast<ssize_t>(chars->fill(static_cast<char*>(buf), count));
    } catch (const std::bad_alloc&) {
        chars->fail("out of memory");
    } catch (...) {
        chars->fail("unexpected failure while reading");
    }
    return 0;
}

// Any other style, unknown ones included, becomes Plain, which fix_scalar_start treats as having
// no quote or indicator to look for.
StreamEventStyle style_of(enum fy_scalar_style s) {
    switch (s) {
        case FYSS_SINGLE_QUOTED: return StreamEventStyle::SingleQuoted;
        case FYSS_DOUBLE_QUOTED: return StreamEventStyle::DoubleQuoted;
        case FYSS_LITERAL: return StreamEventStyle::Literal;
        case FYSS_FOLDED: return StreamEventStyle::Folded;
        default: return StreamEventStyle::Plain;
    }
}

}  // namespace

// Holds every libfyaml handle and the state that must survive between calls to next; the
// destructor body frees the parser before chars, which it pulls from, is destroyed.
struct LazyEventParser::Impl {
    ChunkCharIter chars;
    std::string output;  // diagnostics written without a position
    fy_diag* diag = nullptr;
    fy_parser* parser = nullptr;
    fy_token_iter* iter = nullptr;
    std::unordered_map<std::string, uint64_t> anchors;  // name -> number, in the current document
    // Never reset, so anchor numbers keep rising across documents even though the map is cleared
    // at each document start.
    uint64_t next_anchor = 1;
    // Set once the stream-end event has been handed out, so the following call reports the
    // reader's error instead of parsing again.
    bool parser_ended = false;
    bool finished = false;
    // Reused across events for anchor and alias names and as decode_quoted's working space.
    std::string scratch;

    // If the diag cannot be created, or the input callback cannot be installed, parser stays null
    // and the first next reports that the parser cannot be created.
    explicit Impl(std::unique_ptr<ByteSource> source) : chars(std::move(source)) {
        diag = create_collecting_diag(&output);
        if (!diag) return;
        parser = create_fy_parser(diag);
        if (parser && fy_parser_set_input_callback(parser, &chars, pull_input) != 0) {
            fy_parser_destroy(parser);
            parser = nullptr;
        }
    }

    // The iterator and parser are freed before the diag the parser was created with.
    ~Impl() {
        if (iter) fy_token_iter_destroy(iter);
        if (parser) fy_parser_destroy(parser);
        if (diag) fy_diag_destroy(diag);
    }

    // Takes the token's text in one piece when libfyaml offers it directly; otherwise walks its
    // chunks through the shared iterator. out stays empty for a null token or when no iterator can
    // be created.
    void token_text(fy_token* tok, std::string& out) {
        out.clear();
        if (!tok) return;
        size_t len = 0;
        if (const char* direct = fy_token_get_direct_output(tok, &len)) {
            out.assign(direct, len);
            return;
        }
        if (!iter) iter = fy_token_iter_create(nullptr);
        if (!iter) return;
        fy_token_iter_start(tok, iter);
        const fy_iter_chunk* chunk = nullptr;
        int err = 0;
        while ((chunk = fy_token_iter_chunk_next(iter, chunk, &err)) != nullptr) out.append(chunk->str, chunk->len);
        fy_token_iter_finish(iter);
    }

    // Uses the first recorded diag error: its token's start mark when it has a token, else the
    // error's own line and column, with negatives clamped to 0. With no recorded error, the
    // collected output is used, or "invalid YAML" when that is blank.
    std::string syntax_error() {
        std::string description;
        bool has_mark = false;
        uint64_t line = 0, column = 0;
        void* it = nullptr;
        if (fy_diag_error* de = fy_diag_errors_iterate(diag, &it)) {
            description = de->msg ? std::string(trim_message(de->msg)) : std::string("parse error");
            const fy_mark* m = de->fyt ? fy_token_start_mark(de->fyt) : nullptr;
            if (m) {
                line = m->line < 0 ? 0 : static_cast<uint64_t>(m->line);
                column = m->column < 0 ? 0 : static_cast<uint64_t>(m->column);
                has_mark = true;
            } else if (de->line >= 0) {
                line = static_cast<uint64_t>(de->line);
                column = de->column < 0 ? 0 : static_cast<uint64_t>(de->column);
                has_mark = true;
            }
        } else {
            std::string_view out = trim_message(output);
            description = out.empty() ? std::string("invalid YAML") : std::string(out);
        }
        // libfyaml's byte offsets are relative to its current buffer here:
        // the position is rebuilt from the line and column.
        uint64_t index = 0;
        // error_position turns the line and column into a character index when chars can still
        // place them.
        if (has_mark && !chars.error_position(line, column, index)) {
            // Beyond the remembered lines: only the line and column are known.
            index = 0;
        }
        return parse_error_text(description, has_mark, index, line, column);
    }

    // Moves a scalar's start onto its opening quote or block indicator, using
    // the bytes libfyaml still holds before the scalar's text.
    void fix_scalar_start(fy_token* value, StreamEvent& se, const fy_mark* start) {
        // Plain scalars already start at their first character; only quoted and block styles are
        // moved.
        if (!value || !start || se.style == StreamEventStyle::Plain) return;
        const char* data = fy_atom_data(fy_token_atom(value));
        if (!data) return;
        // before is the input_pos bytes that end just before the scalar's data.
        std::string_view before(data - start->input_pos, start->input_pos);
        if (se.style == StreamEventStyle::SingleQuoted || se.style == StreamEventStyle::DoubleQuoted) {
            char q = se.style == StreamEventStyle::SingleQuoted ? '\'' : '"';
            // Only a matching quote right before the text moves the column back one code point;
            // column 0 is left alone so it cannot wrap.
            if (!before.empty() && before.back() == q && se.column > 0) --se.column;
            return;
        }
        if (se.style != StreamEventStyle::Literal && se.style != StreamEventStyle::Folded) return;
        BlockIndicator b = find_block_indicator(before);
        if (!b.found) return;
        uint64_t mark_index = 0, line_start = 0;
        uint64_t line = b.previous_line && se.line > 0 ? se.line - 1 : se.line;
        if (!chars.char_index(se.line, se.column, mark_index) || !chars.char_index(line, 0, line_start)) return;
        uint64_t back = count_code_points(before.substr(before.size() - b.back));
        // Keeps libfyaml's position when the indicator would land before the chosen line's start;
        // this also guards the unsigned subtractions below.
        if (back > mark_index || mark_index - back < line_start) return;
        se.line = line;
        se.column = mark_index - back - line_start;
    }

    // Each anchor gets a fresh number even when its name repeats; a repeated name overwrites the
    // map entry, so later aliases refer to the newest definition.
    void set_anchor(fy_token* anchor, StreamEvent& se) {
        if (!anchor) return;
        token_text(anchor, scratch);
        uint64_t n = next_anchor++;
        anchors[scratch] = n;
        se.has_anchor = true;
        se.anchor = "anchor_" + std::to_string(n);
    }

    void set_tag(fy_token* tag, StreamEvent& se) {
        if (!tag) return;
        size_t len = 0;
        // A null text still sets has_tag, with an empty tag.
        const char* text = fy_token_get_text(tag, &len);
        se.has_tag = true;
        se.tag.assign(text ? text : "", text ? len : 0);
    }

    void convert(fy_event* fe, StreamEvent& se) {
        const fy_mark* start = fy_event_start_mark(fe);
        // A missing mark or a negative line or column gives 0.
        se.line = start && start->line > 0 ? static_cast<uint64_t>(start->line) : 0;
        se.column = start && start->column > 0 ? static_cast<uint64_t>(start->column) : 0;
        switch (fe->type) {
            case FYET_STREAM_START: se.kind = StreamEventKind::StreamStart; break;
            case FYET_STREAM_END: se.kind = StreamEventKind::StreamEnd; break;
            case FYET_DOCUMENT_START:
                se.kind = StreamEventKind::DocumentStart;
                anchors.clear();  // an alias only refers to anchors of its own document
                break;
            case FYET_DOCUMENT_END: se.kind = StreamEventKind::DocumentEnd; break;
            case FYET_MAPPING_START:
                se.kind = StreamEventKind::MappingStart;
                set_anchor(fe->mapping_start.anchor, se);
                set_tag(fe->mapping_start.tag, se);
                break;
            case FYET_MAPPING_END: se.kind = StreamEventKind::MappingEnd; break;
            case FYET_SEQUENCE_START:
                se.kind = StreamEventKind::SequenceStart;
                set_anchor(fe->sequence_start.anchor, se);
                set_tag(fe->sequence_start.tag, se);
                break;
            case FYET_SEQUENCE_END: se.kind = StreamEventKind::SequenceEnd; break;
            case FYET_SCALAR: {
                se.kind = StreamEventKind::Scalar;
                fy_token* value = fe->scalar.value;
                se.style = style_of(fy_token_scalar_style(value));
                se.has_value = true;
                if (se.style == StreamEventStyle::SingleQuoted || se.style == StreamEventStyle::DoubleQuoted) {
                    // Quoted text is decoded from the source: libfyaml mis-decodes some.
                    const fy_mark* from = fy_token_start_mark(value);
                    const fy_mark* to = fy_token_end_mark(value);
                    const char* data = fy_atom_data(fy_token_atom(value));
                    // Falls back to libfyaml's own text when the raw span cannot be measured, as
                    // when the end mark precedes the start.
                    if (data && from && to && to->input_pos >= from->input_pos) {
                        std::string_view raw(data, to->input_pos - from->input_pos);
                        std::string_view decoded = decode_quoted(raw, se.style == StreamEventStyle::DoubleQuoted, scratch);
                        // Copied at once, since the decoded view may refer to scratch, which
                        // set_anchor overwrites next.
                        se.value.assign(decoded);
                    } else {
                        token_text(value, se.value);
                    }
                } else {
                    token_text(value, se.value);
                }
                // Changes only line and column, and needs the style set above.
                fix_scalar_start(value, se, start);
                set_anchor(fe->scalar.anchor, se);
                set_tag(fe->scalar.tag, se);
                break;
            }
            case FYET_ALIAS: {
                se.kind = StreamEventKind::Alias;
                se.has_value = true;
                token_text(fe->alias.anchor, scratch);
                auto found = anchors.find(scratch);
                // Numbering starts at 1, so "alias_0" never matches a real anchor's name.
                se.value = found == anchors.end() ? std::string("alias_0") : "anchor_" + std::to_string(found->second);
                break;
            }
            // Any event type not listed is reported as a stream end.
            default:
                se.kind = StreamEventKind::StreamEnd;
                break;
        }
    }
};

LazyEventParser::LazyEventParser(std::unique_ptr<ByteSource> source)
    : impl_(std::make_unique<Impl>(std::move(source))) {}

LazyEventParser::~LazyEventParser() = default;

bool LazyEventParser::finished() const { return impl_->finished; }

// The order of checks matters: a finished parser returns Exhausted at once, after stream end only
// the reader's error remains, and otherwise exactly one event is parsed.
LazyStep LazyEventParser::next(StreamEvent& out, std::string& error) {
    Impl& im = *impl_;
    if (im.finished) return LazyStep::Exhausted;
    // Turns the reader's recorded failure, if any, into an Error; with none the stream just ends.
    auto reader_error = [&] {
        std::string text;
        if (!im.chars.take_error(text)) return LazyStep::Exhausted;
        error = "YAML parse error: " + text;
        return LazyStep::Error;
    };
    if (im.parser_ended) {
        im.finished = true;
        return reader_error();
    }
    if (!im.parser) {
        im.finished = true;
        error = "YAML parse error: cannot create the parser";
        return LazyStep::Error;
    }
    fy_event* fe = fy_parser_parse(im.parser);
    if (!fe) {
        im.finished = true;
        // Either the stream error flag or any error in the diag counts as a syntax error.
        if (fy_parser_get_stream_error(im.parser) || fy_diag_got_error(im.diag)) {
            error = im.syntax_error();
            return LazyStep::Error;
        }
        return reader_error();
    }
    // Frees the libfyaml event on every exit, including when convert throws, after out holds its
    // own copies of the texts.
    struct EventGuard {
        fy_parser* parser;
        fy_event* event;
        ~EventGuard() { fy_parser_event_free(parser, event); }
    } guard{im.parser, fe};
    // Reset so an anchor, tag or value from the previous event never carries over into this one.
    out = StreamEvent{};
    im.convert(fe, out);
    // The stream-end event itself is still returned; parser_ended only affects the next call.
    if (fe->type == FYET_STREAM_END) im.parser_ended = true;
    return LazyStep::Event;
}

}  // namespace tessel
