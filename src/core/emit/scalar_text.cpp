// Scalar presentation rules and writers.
//
// "Special" characters are the ones no unquoted scalar may hold: C0 controls
// other than tab and line feed, DEL, the C1 block (NEL included), U+2028 and
// U+2029 (the parser takes them as line breaks), the byte order mark and the
// non-characters U+FFFE and U+FFFF. Double-quoted text writes them escaped.
#include "core/emit/scalar_text.h"

#include "core/comments/comment_scan.h"

#include <algorithm>
#include <cstdint>

#include "core/schema/schema.h"

namespace tessel::emit {

namespace {

// Code point at p[0] (up to `left` bytes) and its length; a malformed sequence
// decodes as its first byte, length 1.
uint32_t decode(const unsigned char* p, size_t left, size_t& len) {
    const unsigned char c = p[0];
    len = 1;
    if (c < 0x80) return c;
    if (c >= 0xC2 && c <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80) {
        len = 2;
        return (uint32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if (c >= 0xE0 && c <= 0xEF && left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        len = 3;
        return (uint32_t(c & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
    if (c >= 0xF0 && c <= 0xF4 && left >= 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
        (p[3] & 0xC0) == 0x80) {
        len = 4;
        return (uint32_t(c & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
               (p[3] & 0x3F);
    }
    return c;
}

inline bool special_code_point(uint32_t cp) {
    if (cp < 0x20) return cp != '\t' && cp != '\n';
    if (cp >= 0x7F && cp <= 0x9F) return true;
    return cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF;
}

// Multi-byte special characters: the C1 block (C2 80..C2 9F) and the
// three-byte ones above. Sets `len` to the sequence length.
inline bool special_multibyte(const unsigned char* p, size_t left, size_t& len) {
    const uint32_t cp = decode(p, left, len);
    return special_code_point(cp);
}

inline bool is_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Characters that cannot start a plain scalar.
inline bool is_indicator(unsigned char c) {
    switch (c) {
        case '-': case '?': case ':': case ',': case '[': case ']': case '{': case '}':
        case '#': case '&': case '*': case '!': case '|': case '>': case '\'': case '"':
        case '%': case '@': case '`':
            return true;
        default:
            return false;
    }
}

inline bool is_flow_indicator(unsigned char c) {
    return c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool reads_as_number(std::string_view text) {
    const ResolvedScalar r = resolve_scalar(text, ScalarStyle::Plain, Schema::Core);
    return r.kind == ResolvedScalar::Kind::Int || r.kind == ResolvedScalar::Kind::Float;
}

// A line may end before position i (a space) when the characters on both sides
// are not blank and the next line would not start with an indicator.
inline bool fold_point(std::string_view t, size_t i) {
    return t[i] == ' ' && i > 0 && i + 1 < t.size() && !is_blank(t[i - 1]) && !is_blank(t[i + 1]) &&
           !is_indicator(static_cast<unsigned char>(t[i + 1]));
}

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, uint32_t cp) {
    char buf[6] = {'\\', 'u', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15]};
    out.append(buf, 6);
}

// Tag alphabet: URI characters (RFC 3986 unreserved and reserved) without '#'
// and the apostrophe, which the comment scanner would misread; in a shorthand
// suffix also without '!' and the flow indicators.
bool tag_char(unsigned char c, bool shorthand) {
    if (is_alnum(c)) return true;
    switch (c) {
        case '-': case ';': case '/': case '?': case ':': case '@': case '&': case '=':
        case '+': case '$': case '_': case '.': case '~': case '*': case '(': case ')':
            return true;
        case '!': case ',': case '[': case ']':
            return !shorthand;
        default:
            return false;
    }
}

void append_tag_chars(std::string& out, std::string_view text, bool shorthand) {
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (tag_char(c, shorthand)) {
            out.push_back(ch);
        } else {
            const char buf[3] = {'%', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
            out.append(buf, 3);
        }
    }
}

}  // namespace

bool plain_allowed(std::string_view text, bool in_flow) {
    const size_t n = text.size();
    if (n == 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    if (n <= 8) {
        bool alnum = true;
        for (size_t i = 0; i < n && alnum; ++i) alnum = is_alnum(p[i]);
        if (alnum) return true;
    }
    if (is_indicator(p[0]) && (p[0] != '-' || !reads_as_number(text))) return false;
    if (p[0] == ' ' || p[n - 1] == ' ') return false;
    if (n >= 3 && p[0] == '.' && p[1] == '.' && p[2] == '.') return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || c == ':' || c == '#') return false;
            if (in_flow && is_flow_indicator(c)) return false;
            continue;
        }
        size_t len = 1;
        if (special_multibyte(p + i, n - i, len)) return false;
        i += len - 1;
    }
    return true;
}

bool single_quote_allowed(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
            continue;
        }
        size_t len = 1;
        if (special_multibyte(p + i, n - i, len)) return false;
        i += len - 1;
    }
    return true;
}

bool block_allowed(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    bool has_space = false;
    bool has_content = false;  // a character other than space and line feed
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c == ' ') {
                has_space = true;
            } else if (c != '\n') {
                if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
                has_content = true;
            }
            continue;
        }
        size_t len = 1;
        if (special_multibyte(p + i, n - i, len)) return false;
        has_content = true;
        i += len - 1;
    }
    // Lines of nothing but spaces count as empty lines when no line has content.
    if (!has_content && has_space) return false;
    // The parser drops leading empty lines before a first line of nothing but
    // blanks (a tab, say) when no later line holds anything else.
    const size_t first = text.find_first_not_of('\n');
    if (first != 0 && first != std::string_view::npos) {
        const size_t end = std::min(text.find('\n', first), text.size());
        if (text.substr(first, end - first).find_first_not_of(" \t") == std::string_view::npos &&
            text.substr(end).find_first_not_of(" \t\n") == std::string_view::npos)
            return false;
    }
    return true;
}

bool folded_ambiguous(std::string_view text) {
    // Readers disagree on the break before a more-indented line that follows
    // empty lines after a normal line; avoid the form altogether.
    bool after_normal = false;  // last non-empty line was normal
    bool empties = false;       // empty lines since then
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (line.empty()) {
            empties = true;
        } else if (is_blank(line[0])) {
            if (after_normal && empties) return true;
            after_normal = false;
            empties = false;
        } else {
            after_normal = true;
            empties = false;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return false;
}

bool quoted_reads_as_string(std::string_view text) {
    // yaml1.1 types everything core types, and json nothing core leaves a string.
    return resolve_scalar(text, ScalarStyle::DoubleQuoted, Schema::Yaml11).kind == ResolvedScalar::Kind::String;
}

bool quoted_empty_matches_plain() {
    for (Schema schema : {Schema::Failsafe, Schema::Json, Schema::Core, Schema::Yaml11}) {
        if (resolve_scalar("", ScalarStyle::SingleQuoted, schema).kind !=
            resolve_scalar("", ScalarStyle::Plain, schema).kind) {
            return false;
        }
    }
    return true;
}

void append_double_quoted(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    out.push_back('"');
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        const char* esc = nullptr;
        uint32_t u_escape = 0;
        size_t len = 1;
        if (c < 0x80) {
            switch (c) {
                case 0x00: esc = "\\0"; break;
                case 0x08: esc = "\\b"; break;
                case '\t': esc = "\\t"; break;
                case '\n': esc = "\\n"; break;
                case 0x0C: esc = "\\f"; break;
                case '\r': esc = "\\r"; break;
                case 0x1B: esc = "\\e"; break;
                case '"': esc = "\\\""; break;
                case '/': esc = "\\/"; break;
                case '\\': esc = "\\\\"; break;
                default:
                    if (c < 0x20 || c == 0x7F) u_escape = c;
                    else continue;
            }
        } else {
            const uint32_t cp = decode(p + i, n - i, len);
            if (!special_code_point(cp)) {
                i += len - 1;
                continue;
            }
            u_escape = cp;
        }
        out.append(text.data() + run, i - run);
        if (esc) out.append(esc);
        else append_u_escape(out, u_escape);
        i += len - 1;
        run = i + 1;
    }
    out.append(text.data() + run, n - run);
    out.push_back('"');
}

void append_single_quoted(std::string& out, std::string_view text) {
    out.push_back('\'');
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\'') continue;
        out.append(text.data() + run, i + 1 - run);
        out.push_back('\'');
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('\'');
}

void append_plain_folded(std::string& out, std::string_view text, size_t width, size_t continuation) {
    size_t pos = 0;
    size_t budget = width;
    while (width != 0 && text.size() - pos > budget) {
        // The last fold point within the budget, else the first one after it.
        size_t cut = std::string_view::npos;
        const size_t limit = pos + budget;
        for (size_t i = limit; i-- > pos + 1;) {
            if (fold_point(text, i)) {
                cut = i;
                break;
            }
        }
        if (cut == std::string_view::npos) {
            for (size_t i = limit; i < text.size(); ++i) {
                if (fold_point(text, i)) {
                    cut = i;
                    break;
                }
            }
        }
        if (cut == std::string_view::npos) break;
        out.append(text.data() + pos, cut - pos);
        out.push_back('\n');
        out.append(continuation, ' ');
        pos = cut + 1;
        if (width <= 2) break;
        budget = width - 2;
    }
    out.append(text.data() + pos, text.size() - pos);
}

BlockPlan plan_block(std::string_view text, Chomping preferred) {
    BlockPlan plan;
    size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
    const bool content = trailing < text.size();
    if (!content) {
        plan.chomping = trailing == 0 ? preferred : Chomping::Keep;
    } else if (trailing == 0) {
        plan.chomping = Chomping::Strip;
    } else if (trailing == 1) {
        plan.chomping = preferred == Chomping::Keep ? Chomping::Keep : Chomping::Clip;
    } else {
        plan.chomping = Chomping::Keep;
    }
    // The first non-empty line sets the indentation when no digit is given, so
    // a leading space (or a line of spaces before it) needs the digit.
    plan.empty_lines_only = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') continue;
        plan.needs_indent_indicator = text[i] == ' ';
        plan.empty_lines_only = false;
        break;
    }
    return plan;
}

void append_block_header(std::string& out, bool folded, Chomping chomping, size_t indicator) {
    out.push_back(folded ? '>' : '|');
    // The sign goes first: the loader reads the chomping from the character
    // right after the style indicator.
    if (chomping == Chomping::Strip) out.push_back('-');
    else if (chomping == Chomping::Keep) out.push_back('+');
    if (indicator != 0) out.push_back(static_cast<char>('0' + indicator));
}

void append_block_body(std::string& out, std::string_view text, bool folded, size_t indent) {
    if (text.empty()) return;
    // One final line break is the chomping's business; the rest are lines.
    std::string_view body = text;
    if (body.back() == '\n') body.remove_suffix(1);
    bool after_normal = false;  // folding joins two normal lines with only empty lines between
    size_t start = 0;
    while (true) {
        size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view line = body.substr(start, end - start);
        if (!line.empty()) {
            const bool normal = !is_blank(line[0]);
            if (folded && normal && after_normal) out.push_back('\n');
            after_normal = normal;
        }
        out.push_back('\n');
        if (!line.empty()) {
            out.append(indent, ' ');
            out.append(line);
        }
        if (end == body.size()) break;
        start = end + 1;
    }
}

void append_tag(std::string& out, std::string_view handle, std::string_view suffix) {
    if (handle == "!") {
        out.push_back('!');
        append_tag_chars(out, suffix, true);
        return;
    }
    if (handle == "!!" && !suffix.empty()) {
        out.append("!!");
        append_tag_chars(out, suffix, true);
        return;
    }
    if (handle.empty() && suffix.empty()) {
        out.push_back('!');
        return;
    }
    out.append("!<");
    append_tag_chars(out, handle == "!!" ? std::string_view("tag:yaml.org,2002:") : handle, false);
    append_tag_chars(out, suffix, false);
    out.push_back('>');
}

bool line_hides_comment(std::string_view line) {
    HashScan scan = scan_for_hash(line);
    return scan.hash != std::string_view::npos || scan.open_quote;
}

}  // namespace tessel::emit
