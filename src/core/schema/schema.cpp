// Scalar typing under the failsafe, json, core and yaml1.1 schemas.
//
// resolve_scalar runs once for every scalar handed to Python, so it never
// allocates: the reserved words are picked out by length first, and the number
// rules share one validating pass over the text that also finds '.', 'e' and 'E'.
#include "core/schema/schema.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <system_error>

#include "core/text/whitespace.h"

namespace tessel {

namespace {

struct SchemaName {
    std::string_view name;
    Schema schema;
};

constexpr SchemaName kSchemaNames[] = {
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
};

constexpr size_t kLongestSchemaName = 22;  // "yaml.org,2002:failsafe"

ResolvedScalar as_string() { return ResolvedScalar{}; }

ResolvedScalar as_null() {
    ResolvedScalar r;
    r.kind = ResolvedScalar::Kind::Null;
    return r;
}

ResolvedScalar as_bool(bool value) {
    ResolvedScalar r;
    r.kind = ResolvedScalar::Kind::Bool;
    r.boolean = value;
    return r;
}

ResolvedScalar as_int(int64_t value) {
    ResolvedScalar r;
    r.kind = ResolvedScalar::Kind::Int;
    r.integer = value;
    return r;
}

ResolvedScalar as_float(double value) {
    ResolvedScalar r;
    r.kind = ResolvedScalar::Kind::Float;
    r.real = value;
    return r;
}

inline bool one_of(std::string_view t, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
        if (t == w) return true;
    }
    return false;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline int digit_value(char c, int radix) {
    int v;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    } else {
        return -1;
    }
    return v < radix ? v : -1;
}

// Applies a sign to a magnitude, failing outside the signed 64-bit range.
inline bool signed_value(uint64_t magnitude, bool negative, int64_t& out) {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
        if (magnitude > kMax + 1) return false;
        out = magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                    : -static_cast<int64_t>(magnitude);
        return true;
    }
    if (magnitude > kMax) return false;
    out = static_cast<int64_t>(magnitude);
    return true;
}

// Optional '+' or '-', then one or more digits of `radix`, within int64.
bool parse_integer(std::string_view t, int radix, int64_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    if (i == t.size()) return false;
    const auto r = static_cast<uint64_t>(radix);
    uint64_t magnitude = 0;
    for (; i < t.size(); ++i) {
        const int d = digit_value(t[i], radix);
        if (d < 0) return false;
        if (magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / r) {
            return false;
        }
        magnitude = magnitude * r + static_cast<uint64_t>(d);
    }
    return signed_value(magnitude, negative, out);
}

// What one pass over a would-be number found.
struct NumberShape {
    enum class Form : uint8_t { Invalid, Integer, Float } form = Form::Invalid;
    bool negative = false;
    size_t body = 0;          // index just after the sign
    size_t int_end = 0;       // end of the integer digits
    size_t frac_begin = 0;    // first fraction digit (== frac_end when none)
    size_t frac_end = 0;
    int64_t exponent = 0;     // saturated, with its sign
    uint64_t magnitude = 0;   // integer digits, when form == Integer and !overflow
    bool overflow = false;    // integer digits exceed uint64
};

// Validates [sign] digits [. digits] [(e|E) [sign] digits], with digits on at
// least one side of the '.', and classifies the text as an integer (no '.' and
// no exponent) or a float.
NumberShape scan_number(std::string_view t) {
    NumberShape s;
    const size_t n = t.size();
    size_t i = 0;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
        s.negative = t[i] == '-';
        ++i;
    }
    s.body = i;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < n && is_digit(t[i]); ++i) {
        const auto d = static_cast<uint64_t>(t[i] - '0');
        if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
        magnitude = magnitude * 10 + d;
    }
    s.int_end = i;
    s.frac_begin = s.frac_end = i;
    const bool has_int = s.int_end > s.body;
    if (i == n) {
        if (!has_int) return s;
        s.form = NumberShape::Form::Integer;
        s.magnitude = magnitude;
        s.overflow = overflow;
        return s;
    }
    if (t[i] == '.') {
        ++i;
        s.frac_begin = i;
        while (i < n && is_digit(t[i])) ++i;
        s.frac_end = i;
    }
    if (!has_int && s.frac_end == s.frac_begin) return s;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < n && (t[i] == '+' || t[i] == '-')) {
            exp_negative = t[i] == '-';
            ++i;
        }
        if (i == n || !is_digit(t[i])) return s;
        int64_t e = 0;
        for (; i < n && is_digit(t[i]); ++i) {
            if (e < 1000000000) e = e * 10 + (t[i] - '0');
        }
        s.exponent = exp_negative ? -e : e;
    }
    if (i != n) return s;
    s.form = NumberShape::Form::Float;
    return s;
}

// The value of text that scan_number accepted as a float. Values beyond the
// double range become infinity (too large) or zero (too small), keeping the sign.
double float_value(std::string_view t, const NumberShape& s) {
    // from_chars takes a leading '-' but not '+'.
    const char* first = t.data() + (s.negative ? 0 : s.body);
    const char* last = t.data() + t.size();
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc() && ptr == last) return value;

    // Out of range: decide between overflow and underflow from the decimal
    // exponent of the leading significant digit.
    int64_t lead = 0;
    bool found = false;
    for (size_t i = s.body; i < s.int_end; ++i) {
        if (t[i] != '0') {
            lead = static_cast<int64_t>(s.int_end - i) - 1;
            found = true;
            break;
        }
    }
    if (!found) {
        for (size_t i = s.frac_begin; i < s.frac_end; ++i) {
            if (t[i] != '0') {
                lead = -static_cast<int64_t>(i - s.frac_begin) - 1;
                found = true;
                break;
            }
        }
    }
    const double sign = s.negative ? -1.0 : 1.0;
    if (found && lead + s.exponent > 0) return sign * std::numeric_limits<double>::infinity();
    return sign * 0.0;
}

// The word rules shared by core and yaml1.1 (rules 1 to 4 of core): null, booleans,
// infinities and NaN.
std::optional<ResolvedScalar> core_word(std::string_view t) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    switch (t.size()) {
        case 1:
            if (t[0] == '~') return as_null();
            return std::nullopt;
        case 3:
            if (one_of(t, {"inf", "Inf", "INF"})) return as_float(kInf);
            if (one_of(t, {"nan", "NaN", "NAN"})) {
                return as_float(std::numeric_limits<double>::quiet_NaN());
            }
            return std::nullopt;
        case 4:
            if (one_of(t, {"null", "Null", "NULL"})) return as_null();
            if (one_of(t, {"true", "True", "TRUE"})) return as_bool(true);
            if (one_of(t, {".inf", ".Inf", ".INF"})) return as_float(kInf);
            if (one_of(t, {"-inf", "-Inf", "-INF"})) return as_float(-kInf);
            if (one_of(t, {".nan", ".NaN", ".NAN"})) {
                return as_float(std::numeric_limits<double>::quiet_NaN());
            }
            return std::nullopt;
        case 5:
            if (one_of(t, {"false", "False", "FALSE"})) return as_bool(false);
            if (one_of(t, {"-.inf", "-.Inf", "-.INF"})) return as_float(-kInf);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// The extra words of yaml1.1, checked before the core rules.
std::optional<ResolvedScalar> yaml11_word(std::string_view t) {
    switch (t.size()) {
        case 1:
            if (t[0] == 'y' || t[0] == 'Y') return as_bool(true);
            if (t[0] == 'n' || t[0] == 'N') return as_bool(false);
            return std::nullopt;
        case 2:
            if (one_of(t, {"on", "On", "ON"})) return as_bool(true);
            if (one_of(t, {"no", "No", "NO"})) return as_bool(false);
            return std::nullopt;
        case 3:
            if (one_of(t, {"yes", "Yes", "YES"})) return as_bool(true);
            if (one_of(t, {"off", "Off", "OFF"})) return as_bool(false);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// json's words: null and booleans; the infinity and NaN spellings stay strings.
std::optional<ResolvedScalar> json_word(std::string_view t) {
    switch (t.size()) {
        case 1:
            if (t[0] == '~') return as_null();
            return std::nullopt;
        case 3:
            if (one_of(t, {"inf", "Inf", "INF", "nan", "NaN", "NAN"})) return as_string();
            return std::nullopt;
        case 4:
            if (one_of(t, {"null", "Null", "NULL"})) return as_null();
            if (one_of(t, {"true", "True", "TRUE"})) return as_bool(true);
            if (one_of(t, {".inf", ".Inf", ".INF", "-inf", "-Inf", "-INF", ".nan", ".NaN", ".NAN"})) {
                return as_string();
            }
            return std::nullopt;
        case 5:
            if (one_of(t, {"false", "False", "FALSE"})) return as_bool(false);
            if (one_of(t, {"-.inf", "-.Inf", "-.INF"})) return as_string();
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// 8 after "0o" or "0O", 16 after "0x" or "0X", otherwise 0.
inline int radix_prefix(std::string_view t) {
    if (t.size() < 2 || t[0] != '0') return 0;
    if (t[1] == 'o' || t[1] == 'O') return 8;
    if (t[1] == 'x' || t[1] == 'X') return 16;
    return 0;
}

// Decimal integers and floats; what is neither is a string. Text that contains
// '.', 'e' or 'E' is only ever a float, and text without them only an integer,
// so one validating pass decides both.
ResolvedScalar resolve_number(std::string_view t) {
    const NumberShape s = scan_number(t);
    switch (s.form) {
        case NumberShape::Form::Integer: {
            int64_t value = 0;
            if (!s.overflow && signed_value(s.magnitude, s.negative, value)) return as_int(value);
            return as_string();
        }
        case NumberShape::Form::Float:
            return as_float(float_value(t, s));
        case NumberShape::Form::Invalid:
            break;
    }
    return as_string();
}

inline bool may_start_number(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.'; }

}  // namespace

std::optional<Schema> check_schema(std::string_view name) {
    // ASCII lower-casing is all that matters here: the only characters outside
    // ASCII that lower-case into ASCII are U+212A KELVIN SIGN (to 'k') and U+0130
    // (to 'i' plus a combining dot), and no accepted name contains a 'k' or can
    // hold a combining mark.
    if (name.size() > kLongestSchemaName) return std::nullopt;
    char lowered[kLongestSchemaName];
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(lowered, name.size());
    for (const SchemaName& entry : kSchemaNames) {
        if (entry.name == key) return entry.schema;
    }
    return std::nullopt;
}

std::string unsupported_schema_message(std::string_view name) {
    std::string message = "Unsupported schema '";
    message.append(name);
    message.append("'. Supported: core, json, failsafe, yaml1.1");
    return message;
}

ResolvedScalar resolve_scalar(std::string_view text, ScalarStyle style, Schema schema) {
    if (style == ScalarStyle::Literal || style == ScalarStyle::Folded) return as_string();
    if (schema == Schema::Failsafe) return as_string();

    const std::string_view t = trim_unicode_space(text);
    if (t.empty()) return as_null();

    if (schema == Schema::Json) {
        if (auto word = json_word(t)) return *word;
        if (radix_prefix(t) != 0) return as_string();
    } else {
        if (schema == Schema::Yaml11) {
            if (auto word = yaml11_word(t)) return *word;
        }
        if (auto word = core_word(t)) return *word;
        if (const int radix = radix_prefix(t)) {
            int64_t value = 0;
            if (parse_integer(t.substr(2), radix, value)) return as_int(value);
        }
    }
    if (!may_start_number(t[0])) return as_string();
    return resolve_number(t);
}

}  // namespace tessel
