// Unit tests for the text-level core: Unicode white space, schema names, scalar
// resolution and the comment scanner.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "core/comments/comment_scan.h"
#include "core/schema/schema.h"
#include "core/text/whitespace.h"

namespace {

// Printable form of a byte string for failure messages.
std::string show(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        // Printable ASCII passes through; every other byte, and the backslash itself so it cannot
        // be mistaken for an escape, becomes \xHH, so the two bytes C2 A0 print as \xC2\xA0.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            // Eight bytes hold the five characters of \xHH and the terminating NUL.
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

using tessel::ResolvedScalar;
using tessel::Schema;
using tessel::ScalarStyle;
using Kind = ResolvedScalar::Kind;

// ---------------------------------------------------------------- white space

void test_whitespace() {
    // Every White_Space character is recognised at both ends, in every encoding length.
    const std::string_view spaces[] = {
        "\t", "\n", "\v", "\f", "\r", " ",
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
        "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
        "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    };
    // Each entry is wrapped around x, so for a three-byte entry s has 7 bytes: unicode_space_at(s,
    // 0) and unicode_space_before(s, 7) must both return 3, and trimming must leave only x.
    for (std::string_view sp : spaces) {
        const std::string s = std::string(sp) + "x" + std::string(sp);
        CHECK(tessel::unicode_space_at(s, 0) == sp.size(), "%s", show(sp).c_str());
        CHECK(tessel::unicode_space_before(s, s.size()) == sp.size(), "%s", show(sp).c_str());
        CHECK(tessel::trim_unicode_space(s) == "x", "%s", show(sp).c_str());
    }

    // Characters that look like spaces or share lead bytes but are not White_Space.
    const std::string_view others[] = {
        "\xE2\x80\x8B",  // U+200B ZERO WIDTH SPACE
        "\xE1\xA0\x8E",  // U+180E MONGOLIAN VOWEL SEPARATOR
        "\xEF\xBB\xBF",  // U+FEFF
        "\xE2\x80\x8C",  // U+200C
        "\xE2\x81\xA0",  // U+2060 WORD JOINER
        "\xC2\xA1",      // U+00A1
        "\xC3\xA9",      // U+00E9
        "\x85",          // a lone continuation byte, not U+0085
        "\xA0",
        "\xE2\x80",      // truncated sequence
        "\xC2",
        std::string_view("\0", 1), "\x1F", "a", "\x7F",
    };
    // Characters outside the set, lone continuation bytes and sequences cut short all count as
    // zero bytes of white space, and trimming returns the input unchanged.
    for (std::string_view o : others) {
        const std::string s(o);
        CHECK(tessel::unicode_space_at(s, 0) == 0, "%s", show(s).c_str());
        CHECK(tessel::unicode_space_before(s, s.size()) == 0, "%s", show(s).c_str());
        CHECK(tessel::trim_unicode_space(s) == s, "%s", show(s).c_str());
    }

    struct TrimCase {
        std::string_view in;
        std::string_view out;
    };
    // The last case ends in a three-byte entry of the list above, after two bytes that begin a
    // sequence but never finish it: only the finished three bytes are trimmed, and
    // unicode_space_before must not reach back into the leftover two.
    const TrimCase trims[] = {
        {"", ""},
        {"   ", ""},
        {"\xE3\x80\x80\xC2\xA0 \t", ""},
        {"abc", "abc"},
        {"  a b  ", "a b"},
        {"\xC2\xA0" "a\xE2\x80\x83" "b\xE2\x80\xA8", "a\xE2\x80\x83" "b"},
        {"\t\r\n caf\xC3\xA9 \r\n", "caf\xC3\xA9"},
        // A white-space tail must not be read across into the kept text.
        {"\xE2\x80\xE2\x80\x80", "\xE2\x80"},
    };
    for (const TrimCase& c : trims) {
        CHECK(tessel::trim_unicode_space(c.in) == c.out, "%s", show(c.in).c_str());
    }

    // Bounds: positions at or past the end, and sequences cut off by the end.
    CHECK(tessel::unicode_space_at("a ", 2) == 0, "past end");
    // At the end position nothing is read, while position 1 of the same text is the space and
    // reports one byte.
    CHECK(tessel::unicode_space_at("a ", 1) == 1, "inner");
    // Before position 0 there is nothing to read, even though the text begins with a space.
    CHECK(tessel::unicode_space_before(" a", 0) == 0, "at start");
    CHECK(tessel::unicode_space_before(" a", 1) == 1, "inner");
    // The view holds only the first two of three bytes, so the character must not be read past the
    // view's end.
    CHECK(tessel::unicode_space_at(std::string_view("\xE3\x80\x80", 2), 0) == 0, "cut 3-byte");
    // Two continuation bytes with no lead byte before them do not form a character.
    CHECK(tessel::unicode_space_before(std::string_view("\x80\x80", 2), 2) == 0, "no lead");
}

// ---------------------------------------------------------------- schema names

void test_check_schema() {
    // An empty optional marks a name that check_schema must reject.
    struct NameCase {
        std::string_view name;
        std::optional<Schema> schema;
    };
    // Matching ignores ASCII case but is otherwise exact: no trimming, no prefix or suffix match,
    // no embedded NUL and no non-ASCII letters. yaml.org,2002 and yamlorg2002 alone select core,
    // while yaml.org,2002:core is rejected even though the failsafe, json and yaml1.1 names accept
    // that prefix.
    const NameCase cases[] = {
        {"failsafe", Schema::Failsafe},
        {"yaml.org,2002:failsafe", Schema::Failsafe},
        {"json", Schema::Json},
        {"yaml.org,2002:json", Schema::Json},
        {"core", Schema::Core},
        {"yaml.org,2002", Schema::Core},
        {"yamlorg2002", Schema::Core},
        {"yaml1.1", Schema::Yaml11},
        {"1.1", Schema::Yaml11},
        {"yaml.org,2002:yaml1.1", Schema::Yaml11},
        {"CORE", Schema::Core},
        {"Yaml1.1", Schema::Yaml11},
        {"FailSafe", Schema::Failsafe},
        {"YAML.ORG,2002:JSON", Schema::Json},
        {"", std::nullopt},
        {" core", std::nullopt},
        {"core ", std::nullopt},
        {"cores", std::nullopt},
        {"yaml1.2", std::nullopt},
        {"yaml", std::nullopt},
        {"1.2", std::nullopt},
        {"yaml.org,2002:core", std::nullopt},
        {"yaml.org,2002:failsafeX", std::nullopt},
        {std::string_view("core\0", 5), std::nullopt},
        {"c\xC3\xB6re", std::nullopt},
    };
    // The optionals compare equal only when both are empty or both hold the same schema.
    for (const NameCase& c : cases) {
        CHECK(tessel::check_schema(c.name) == c.schema, "%s", show(c.name).c_str());
    }
    // The message quotes the name as given, case included, and lists the supported names in a
    // fixed order; an empty name still gives a complete message.
    CHECK(tessel::unsupported_schema_message("YAML1.2") ==
              "Unsupported schema 'YAML1.2'. Supported: core, json, failsafe, yaml1.1",
          "%s", tessel::unsupported_schema_message("YAML1.2").c_str());
    CHECK(tessel::unsupported_schema_message("") ==
              "Unsupported schema ''. Supported: core, json, failsafe, yaml1.1",
          "empty name");
}

// ---------------------------------------------------------------- scalar resolution

struct Expect {
    // matches checks only the field that belongs to kind; the others keep their zero defaults.
    Kind kind;
    int64_t integer = 0;
    double real = 0.0;
    bool boolean = false;
};

// Aggregate initialisation fills fields in order, so boolean and real pass placeholder zeros for
// the fields before their own.
Expect str() { return {Kind::String}; }
Expect null() { return {Kind::Null}; }
Expect boolean(bool b) { return {Kind::Bool, 0, 0.0, b}; }
Expect integer(int64_t i) { return {Kind::Int, i}; }
Expect real(double d) { return {Kind::Float, 0, d}; }

// kMin and kMax bound the integer cases: 0x-8000000000000000 must reach kMin, while one past
// either end must fall back to a string rather than wrap or become a float.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// style defaults to Plain; cases set it to test how quoted and block text is typed.
struct ResolveCase {
    std::string_view text;
    Expect expect;
    ScalarStyle style = ScalarStyle::Plain;
};

// Kinds must match first. NaN matches any NaN, and other floats need the same sign bit as well as
// an equal value, because -0.0 == 0.0 is true but -0.0 must resolve to negative zero. Null and
// String carry no payload.
bool matches(const ResolvedScalar& r, const Expect& e) {
    if (r.kind != e.kind) return false;
    switch (e.kind) {
        case Kind::Bool:
            return r.boolean == e.boolean;
        case Kind::Int:
            return r.integer == e.integer;
        case Kind::Float:
            if (std::isnan(e.real)) return std::isnan(r.real);
            return r.real == e.real && std::signbit(r.real) == std::signbit(e.real);
        default:
            return true;
    }
}

// The final return covers a value outside the five enumerators, which the switch does not handle.
const char* kind_text(Kind k) {
    switch (k) {
        case Kind::Null: return "null";
        case Kind::Bool: return "bool";
        case Kind::Int: return "int";
        case Kind::Float: return "float";
        case Kind::String: return "string";
    }
    return "?";
}

// Each text is resolved with its own style; a failure prints every payload field of the result,
// whatever its kind, beside the expected kind.
void run_resolve_table(const char* label, Schema schema, const std::vector<ResolveCase>& cases) {
    for (const ResolveCase& c : cases) {
        const ResolvedScalar r = tessel::resolve_scalar(c.text, c.style, schema);
        CHECK(matches(r, c.expect), "%s '%s': got %s int=%lld real=%.17g bool=%d, want %s", label,
              show(c.text).c_str(), kind_text(r.kind), static_cast<long long>(r.integer), r.real,
              r.boolean, kind_text(c.expect.kind));
    }
}

// Cases that resolve the same under core and yaml1.1.
std::vector<ResolveCase> core_cases() {
    // Quoted text is still typed, so single-quoted 123 is an integer, but Literal and Folded text
    // is a string. White space from the list in test_whitespace around a text is ignored. Radix
    // numbers put the sign after the prefix, as 0x-1, and read 0x1e3 as hex digits, 483. Decimal
    // integers past int64 become strings, not floats, while a dot or exponent makes a float that
    // overflows to infinity or underflows to a zero of the same sign. Leading zeros are allowed,
    // as in 007 and 007.5.
    return {
        // rule 1, 2: null
        {"", null()},
        {"~", null()},
        {" \t", null()},
        {"null", null()},
        {"Null", null()},
        {"NULL", null()},
        {"nULL", str()},
        {"~~", str()},
        // rule 3: booleans
        {"true", boolean(true)},
        {"True", boolean(true)},
        {"TRUE", boolean(true)},
        {"tRUE", str()},
        {"false", boolean(false)},
        {"False", boolean(false)},
        {"FALSE", boolean(false)},
        {"fALSE", str()},
        // rule 4: infinities and NaN
        {"inf", real(kInf)},
        {"Inf", real(kInf)},
        {"INF", real(kInf)},
        {".inf", real(kInf)},
        {".Inf", real(kInf)},
        {".INF", real(kInf)},
        {"-inf", real(-kInf)},
        {"-.Inf", real(-kInf)},
        {"-.INF", real(-kInf)},
        {"-INF", real(-kInf)},
        {"nan", real(kNaN)},
        {"NaN", real(kNaN)},
        {"NAN", real(kNaN)},
        {".nan", real(kNaN)},
        {".NaN", real(kNaN)},
        {".NAN", real(kNaN)},
        {"+.inf", str()},
        {"+inf", str()},
        {"-nan", str()},
        {"iNF", str()},
        {"nAn", str()},
        {"infinity", str()},
        // rule 5: radix prefixes
        {"0o17", integer(15)},
        {"0O17", integer(15)},
        {"0x1F", integer(31)},
        {"0X1f", integer(31)},
        {"0x1A", integer(26)},
        {"0x-1", integer(-1)},
        {"0x+1F", integer(31)},
        {"0o-17", integer(-15)},
        {"0x0001", integer(1)},
        {"0x1e3", integer(0x1e3)},
        {"0x7FFFFFFFFFFFFFFF", integer(kMax)},
        {"0x-8000000000000000", integer(kMin)},
        {"0x8000000000000000", str()},
        {"0xFFFFFFFFFFFFFFFFF", str()},
        {"0o", str()},
        {"0x", str()},
        {"0x-", str()},
        {"0o8", str()},
        {"0xG", str()},
        {"0x1.5", str()},
        {"0x1p3", str()},
        {"0x 1", str()},
        {"0x--1", str()},
        {"-0x1", str()},
        {"0b101", str()},
        // rule 6: floats
        {"1.5e3", real(1500.0)},
        {"1e3", real(1000.0)},
        {"1E3", real(1000.0)},
        {".5", real(0.5)},
        {"-.5", real(-0.5)},
        {"+.5", real(0.5)},
        {"1.", real(1.0)},
        {"1.e2", real(100.0)},
        {"+1.5", real(1.5)},
        {"-0.0", real(-0.0)},
        {"1e+2", real(100.0)},
        {"1E-2", real(0.01)},
        {"007.5", real(7.5)},
        {"9223372036854775808.0", real(9223372036854775808.0)},
        {"1e400", real(kInf)},
        {"-1e400", real(-kInf)},
        {"1.7976931348623159e308", real(kInf)},
        {"123456789e301", real(kInf)},
        {"0.00012e313", real(kInf)},
        {"12000e-328", real(0.0)},
        {"0.0000001e-400", real(0.0)},
        {"-1e-400", real(-0.0)},
        {"1e-320", real(1e-320)},
        {"0e999999", real(0.0)},
        {"1e", str()},
        {"1e+", str()},
        {"e5", str()},
        {"E5", str()},
        {".", str()},
        {"-.", str()},
        {".e5", str()},
        {"1.5.5", str()},
        {"1e5.5", str()},
        {"1.5e3x", str()},
        {"1_000.5", str()},
        {"1,5", str()},
        {"--1.5", str()},
        {"1 .5", str()},
        // rule 7: decimal integers
        {"0", integer(0)},
        {"42", integer(42)},
        {"+5", integer(5)},
        {"-5", integer(-5)},
        {"-0", integer(0)},
        {"007", integer(7)},
        {"9223372036854775807", integer(kMax)},
        {"-9223372036854775808", integer(kMin)},
        {"00000000000000000000009", integer(9)},
        {"9223372036854775808", str()},
        {"-9223372036854775809", str()},
        {"12345678901234567890", str()},
        {"99999999999999999999999", str()},
        {"1_000", str()},
        {"1 000", str()},
        {"12a", str()},
        {"+-1", str()},
        {"-", str()},
        {"+", str()},
        // rule 8: strings, and which text is matched
        {"Yes", str()},
        {"yes", str()},
        {"hello world", str()},
        {" 42 ", integer(42), ScalarStyle::DoubleQuoted},
        {"123", integer(123), ScalarStyle::SingleQuoted},
        {"true", boolean(true), ScalarStyle::SingleQuoted},
        {"\xE3\x80\x80true\xC2\xA0", boolean(true)},
        {"\t-12\n", integer(-12)},
        {"123", str(), ScalarStyle::Literal},
        {"123", str(), ScalarStyle::Folded},
        {"null", str(), ScalarStyle::Literal},
        {"", str(), ScalarStyle::Folded},
    };
}

// Besides the shared table, words that only yaml1.1 reads as booleans must stay strings under
// core.
void test_resolve_core() {
    run_resolve_table("core", Schema::Core, core_cases());
    run_resolve_table("core", Schema::Core, {
        {"y", str()},
        {"on", str()},
        {"Off", str()},
        {"NO", str()},
    });
}

// yaml1.1 adds y, yes, on, n, no and off as booleans, each in lower, capitalised and upper case;
// mixed case such as yES stays a string, Literal text stays a string, and single-quoted on with
// spaces around it is true.
void test_resolve_yaml11() {
    run_resolve_table("yaml1.1", Schema::Yaml11, {
        {"y", boolean(true)},
        {"Y", boolean(true)},
        {"yes", boolean(true)},
        {"Yes", boolean(true)},
        {"YES", boolean(true)},
        {"on", boolean(true)},
        {"On", boolean(true)},
        {"ON", boolean(true)},
        {"n", boolean(false)},
        {"N", boolean(false)},
        {"no", boolean(false)},
        {"No", boolean(false)},
        {"NO", boolean(false)},
        {"off", boolean(false)},
        {"Off", boolean(false)},
        {"OFF", boolean(false)},
        {"yES", str()},
        {"oN", str()},
        {"oFF", str()},
        {"nO", str()},
        {"yes", str(), ScalarStyle::Literal},
        {" on ", boolean(true), ScalarStyle::SingleQuoted},
    });
    // The shared table expects Yes and yes as strings, which yaml1.1 reads as true, so those two
    // are removed with erase and remove_if before the rest runs under yaml1.1.
    std::vector<ResolveCase> core = core_cases();
    core.erase(std::remove_if(core.begin(), core.end(),
                              [](const ResolveCase& c) { return c.text == "Yes" || c.text == "yes"; }),
               core.end());
    run_resolve_table("yaml1.1 via core", Schema::Yaml11, core);
}

// JSON keeps null, ~, the empty text and the three casings of true and false, accepts decimal
// integers with a sign or leading zeros and floats that overflow to infinity, but reads infinity,
// NaN, hex and octal spellings as strings.
void test_resolve_json() {
    run_resolve_table("json", Schema::Json, {
        {"", null()},
        {"~", null()},
        {"null", null()},
        {"Null", null()},
        {"NULL", null()},
        {"true", boolean(true)},
        {"True", boolean(true)},
        {"TRUE", boolean(true)},
        {"false", boolean(false)},
        {"FALSE", boolean(false)},
        {"tRUE", str()},
        {"inf", str()},
        {".inf", str()},
        {".Inf", str()},
        {"-inf", str()},
        {"-.INF", str()},
        {"nan", str()},
        {".NaN", str()},
        {"0x10", str()},
        {"0X10", str()},
        {"0o17", str()},
        {"0O17", str()},
        {"0o", str()},
        {"0x", str()},
        {"1e2", real(100.0)},
        {"1.5", real(1.5)},
        {".5", real(0.5)},
        {"-2.5E-1", real(-0.25)},
        {"1e400", real(kInf)},
        {"1e", str()},
        {"1.2.3", str()},
        {"0", integer(0)},
        {"-5", integer(-5)},
        {"+5", integer(5)},
        {"007", integer(7)},
        {"9223372036854775808", str()},
        {"1_000", str()},
        {"yes", str()},
        {"on", str()},
        {" 42 ", integer(42), ScalarStyle::DoubleQuoted},
        {"123", str(), ScalarStyle::Literal},
    });
}

// Under failsafe every text is a string, whatever its style.
void test_resolve_failsafe() {
    run_resolve_table("failsafe", Schema::Failsafe, {
        {"null", str()},
        {"", str()},
        {"~", str()},
        {"true", str()},
        {"42", str()},
        {"1.5", str()},
        {".inf", str()},
        {"42", str(), ScalarStyle::SingleQuoted},
        {"123", str(), ScalarStyle::Literal},
    });
}

// ---------------------------------------------------------------- comment scanning

struct Rec {
    // An expected record: line and column count from zero, column is the byte offset of the #, and
    // text is the comment with the # and surrounding white space removed.
    std::string_view text;
    uint64_t line;
    uint64_t column;
    bool standalone;
};

// label names the case in failure messages; expect lists records in input order.
struct ScanCase {
    const char* label;
    std::string_view input;
    std::vector<Rec> expect;
};

// Quote state is tracked within one line and reset at its end; backslash escapes count only inside
// double quotes, and a doubled single quote stays inside single quotes.
void test_scan_comments() {
    // Columns are bytes: in the escaped double quote case the closing quote is at byte 12, so the
    // real # is at 14. A line gives at most one record, from its first # outside quotes,
    // standalone when only white space, a lone CR or Unicode white space included, comes before
    // it. CRLF loses its CR, but a lone CR inside the text stays in the comment, and a last line
    // without a newline is still scanned.
    const ScanCase cases[] = {
        {"empty text", "", {}},
        {"no comment", "a: 1\nb: 2\n", {}},
        {"inline", "a: 1 # note\n", {{"note", 0, 5, false}}},
        {"standalone", "# top\nkey: v\n", {{"top", 0, 0, true}}},
        {"indented standalone", "  #   indented  \n", {{"indented", 0, 2, true}}},
        {"empty comment", "#\n", {{"", 0, 0, true}}},
        {"no space before #", "a: b#c\n", {{"c", 0, 4, false}}},
        {"hash in double quotes", "a: \"x # y\"\n", {}},
        {"hash in single quotes", "a: 'x # y'\n", {}},
        {"after double quotes", "a: \"x # y\" # real\n", {{"real", 0, 11, false}}},
        {"escaped double quote", "a: \"q\\\" # in\" # out\n", {{"out", 0, 14, false}}},
        {"escaped backslash", "a: \"q\\\\\" # out\n", {{"out", 0, 9, false}}},
        {"doubled single quote", "a: 'it''s # in' # out\n", {{"out", 0, 16, false}}},
        {"apostrophe in double quotes", "a: \"it's\" # c\n", {{"c", 0, 10, false}}},
        {"double quote in single quotes", "a: 'say \"hi' # c\n", {{"c", 0, 13, false}}},
        {"backslash outside quotes", "a\\\"b # c\n", {}},
        {"unclosed quote", "a: 'open # c\n", {}},
        {"quote state resets per line", "a: 'open\n# c\n", {{"c", 1, 0, true}}},
        {"backslash ends a quoted line", "a: \"x\\\n# c\n", {{"c", 1, 0, true}}},
        {"one record per line", "# a # b\n", {{"a # b", 0, 0, true}}},
        {"quoted hash then comment next line", "'#'\n#c", {{"c", 1, 0, true}}},
        {"CRLF", "a: 1 # x \r\n# y\r\n", {{"x", 0, 5, false}, {"y", 1, 0, true}}},
        {"final line without newline", "a: 1\n# end", {{"end", 1, 0, true}}},
        {"final line inline", "a: 1 #end", {{"end", 0, 5, false}}},
        {"line counting", "a\n\n\nb # c\n\nd\n#e\n",
         {{"c", 3, 2, false}, {"e", 6, 0, true}}},
        {"comments on consecutive lines", "# one\n# two\nk: v # three\n",
         {{"one", 0, 0, true}, {"two", 1, 0, true}, {"three", 2, 5, false}}},
        {"lone CR stays in the line", "a # x\ry\n", {{"x\ry", 0, 2, false}}},
        {"CR before hash", "\r# x\n", {{"x", 0, 1, true}}},
        {"unicode white space", "\xC2\xA0# \xE3\x80\x80note\xE2\x80\x83\n", {{"note", 0, 2, true}}},
        {"unicode text before hash", "caf\xC3\xA9 #x\n", {{"x", 0, 6, false}}},
        {"hash only in quotes on every line", "'#'\n\"#\"\n", {}},
        {"NUL bytes", std::string_view("a\0b # c\n", 8), {{"c", 0, 4, false}}},
    };
    // Sizes are compared first, then records pairwise up to the shorter list, so a count mismatch
    // still reports the records that do line up.
    for (const ScanCase& c : cases) {
        const std::vector<tessel::CommentRecord> got = tessel::scan_comments(c.input);
        CHECK(got.size() == c.expect.size(), "%s: %zu records, want %zu", c.label, got.size(),
              c.expect.size());
        for (size_t i = 0; i < got.size() && i < c.expect.size(); ++i) {
            const tessel::CommentRecord& g = got[i];
            const Rec& e = c.expect[i];
            CHECK(g.text == e.text && g.line == e.line && g.column == e.column &&
                      g.standalone == e.standalone,
                  "%s #%zu: got '%s' line %llu col %llu standalone %d", c.label, i,
                  show(g.text).c_str(), static_cast<unsigned long long>(g.line),
                  static_cast<unsigned long long>(g.column), g.standalone);
            // Each record's text must be a view into the input rather than a copy, so records are
            // valid only while the scanned text lives.
            const bool inside = g.text.data() >= c.input.data() &&
                                g.text.data() + g.text.size() <= c.input.data() + c.input.size();
            CHECK(inside, "%s #%zu: text does not point into the input", c.label, i);
        }
    }

    // A long document: records keep their line numbers across many comment-free lines.
    std::string big;
    for (int i = 0; i < 5000; ++i) {
        big.append("key").append(std::to_string(i)).append(": \"v # not\"");
        if (i % 1000 == 999) big.append(" # c").append(std::to_string(i));
        big.append("\n");
    }
    const auto got = tessel::scan_comments(big);
    CHECK(got.size() == 5, "%zu records", got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // For record 2 the line is 1000 * 2 + 999 = 2999 and the text is c2999, matching the
        // number appended to that line.
        const uint64_t want_line = 1000 * i + 999;
        const std::string want_text = std::string("c").append(std::to_string(want_line));
        CHECK(got[i].line == want_line && got[i].text == want_text &&
                  !got[i].standalone,
              "record %zu: line %llu text '%s'", i, static_cast<unsigned long long>(got[i].line),
              show(got[i].text).c_str());
    }
}

}  // namespace

// These functions sit in the anonymous namespace and are registered by hand with named Register
// objects; they run in this order relative to each other.
static tcheck::Register register_test_whitespace("test_whitespace", test_whitespace);
static tcheck::Register register_test_check_schema("test_check_schema", test_check_schema);
static tcheck::Register register_test_resolve_core("test_resolve_core", test_resolve_core);
static tcheck::Register register_test_resolve_yaml11("test_resolve_yaml11", test_resolve_yaml11);
static tcheck::Register register_test_resolve_json("test_resolve_json", test_resolve_json);
static tcheck::Register register_test_resolve_failsafe("test_resolve_failsafe", test_resolve_failsafe);
static tcheck::Register register_test_scan_comments("test_scan_comments", test_scan_comments);
