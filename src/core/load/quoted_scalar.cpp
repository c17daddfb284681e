/*
 * Decodes the raw text between a quoted scalar's quotes into its value, folding line breaks as
 * YAML does. decode_quoted first scans for a line break or an escape character; without one it
 * returns the raw view and leaves out untouched, otherwise it rebuilds the value in out and
 * returns a view of out. White space stays pending until later content on the same line shows it
 * is not trailing.
 */
#include "core/load/quoted_scalar.h"

#include "core/text/utf8.h"

#include <cstdint>

namespace tessel {

namespace {

bool is_break(char c) { return c == '\n' || c == '\r'; }
bool is_white(char c) { return c == ' ' || c == '\t'; }

// Consumes one line break at `i` (CRLF counts as one).
size_t skip_break(std::string_view raw, size_t i) {
    // CRLF is consumed as one break, so "a\r\nb" folds like "a\nb".
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') return i + 2;
    return i + 1;
}

// After a break: skips indentation and empty lines; returns how many further breaks it passed.
size_t skip_folded_lines(std::string_view raw, size_t& i) {
    size_t breaks = 0;
    for (;;) {
        while (i < raw.size() && is_white(raw[i])) ++i;
        if (i < raw.size() && is_break(raw[i])) {
            i = skip_break(raw, i);
            ++breaks;
            continue;
        }
        return breaks;
    }
}

// Decodes the escape after a backslash at raw[i]; returns the index after it.
size_t decode_escape(std::string_view raw, size_t i, std::string& out) {
    char e = raw[i + 1];
    size_t next = i + 2;
    int hex = 0;
    switch (e) {
        case '0': out.push_back('\0'); break;
        case 'a': out.push_back('\a'); break;
        case 'b': out.push_back('\b'); break;
        // A backslash followed by a literal tab also decodes to a tab.
        case 't': case '\t': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'v': out.push_back('\v'); break;
        case 'f': out.push_back('\f'); break;
        case 'r': out.push_back('\r'); break;
        case 'e': out.push_back('\x1b'); break;
        case ' ': out.push_back(' '); break;
        case '"': out.push_back('"'); break;
        case '/': out.push_back('/'); break;
        case '\\': out.push_back('\\'); break;
        case 'N': append_utf8(out, 0x85); break;
        case '_': append_utf8(out, 0xA0); break;
        case 'L': append_utf8(out, 0x2028); break;
        case 'P': append_utf8(out, 0x2029); break;
        case 'x': hex = 2; break;
        case 'u': hex = 4; break;
        case 'U': hex = 8; break;
        default:  // the parser rejects unknown escapes; keep the text as written
            out.push_back('\\');
            out.push_back(e);
            break;
    }
    if (hex) {
        uint32_t cp = 0;
        // Reads up to hex digits, stopping at a non-hex character or the end: for "\x4z" only the
        // 4 is read, giving U+0004, and "z" is then copied as content.
        for (int k = 0; k < hex && next < raw.size(); ++k, ++next) {
            char h = raw[next];
            int v = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
            if (v < 0) break;
            cp = cp * 16 + static_cast<uint32_t>(v);
        }
        // A code point above U+10FFFF, which only \U can produce, becomes U+FFFD.
        append_utf8(out, cp > 0x10FFFF ? 0xFFFD : cp);
    }
    return next;
}

}  // namespace

std::string_view decode_quoted(std::string_view raw, bool double_quoted, std::string& out) {
    bool plain_text = true;
    for (char c : raw) {
        // Single-quoted text needs rebuilding only for a quote, double-quoted only for a
        // backslash; a line break needs folding in either.
        if (is_break(c) || (double_quoted ? c == '\\' : c == '\'')) {
            plain_text = false;
            break;
        }
    }
    if (plain_text) return raw;
    out.clear();
    out.reserve(raw.size());
    size_t pending_from = 0, pending_len = 0;  // white space not yet known to be content
    auto flush_pending = [&] {
        out.append(raw.data() + pending_from, pending_len);
        pending_len = 0;
    };
    size_t i = 0;
    while (i < raw.size()) {
        char c = raw[i];
        if (is_white(c)) {
            if (pending_len == 0) pending_from = i;
            ++pending_len;
            ++i;
            continue;
        }
        if (is_break(c)) {
            // Example: "a  \n  b" gives "a b": the spaces before the break are dropped, the break
            // becomes one space, and the next line's indentation is skipped.
            pending_len = 0;  // trailing white space of a line is folded away
            i = skip_break(raw, i);
            size_t more = skip_folded_lines(raw, i);
            // A break followed by n empty lines yields n line feeds instead of the space, so
            // "a\n\nb" gives "a\nb".
            if (more == 0)
                out.push_back(' ');
            else
                out.append(more, '\n');
            continue;
        }
        if (double_quoted && c == '\\' && i + 1 < raw.size()) {
            // Spaces before an escape are content, since the escape itself is.
            flush_pending();
            if (is_break(raw[i + 1])) {
                // An escaped line break joins the lines without a space.
                i = skip_break(raw, i + 1);
                size_t more = skip_folded_lines(raw, i);
                // The escaped break adds nothing itself; only the empty lines after it add line
                // feeds.
                out.append(more, '\n');
                continue;
            }
            i = decode_escape(raw, i, out);
            continue;
        }
        if (!double_quoted && c == '\'' && i + 1 < raw.size() && raw[i + 1] == '\'') {
            flush_pending();
            out.push_back('\'');
            i += 2;
            continue;
        }
        flush_pending();
        out.push_back(c);
        ++i;
    }
    // Spaces with no later break are content, so a value ending in a space keeps it.
    flush_pending();
    return out;
}

}  // namespace tessel
