/*
 * Validates, measures and encodes UTF-8. is_ascii and check_utf8 test eight bytes at a time for a
 * high bit, so ASCII runs pass word by word; check_utf8 then checks each lead byte against the
 * allowed second-byte range, rejecting overlong forms, surrogates and values past U+10FFFF, and
 * records where and how the first bad sequence failed. utf8_error_detail phrases that record.
 */
#include "core/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace tessel {

namespace {
inline bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }
constexpr uint64_t kHighBits = 0x8080808080808080ULL;
}  // namespace

bool is_ascii(std::string_view bytes) {
    const char* p = bytes.data();
    size_t n = bytes.size(), i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & kHighBits) return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) & 0x80) return false;
    return true;
}

Utf8Check check_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    // error_len counts the bytes before the offending one, from the lead: E2 41 gives 1, E2 82 41
    // gives 2.
    auto fail = [&](size_t at, size_t len) {
        Utf8Check c;
        c.ok = false;
        c.valid_up_to = at;
        c.error_len = len;
        return c;
    };
    while (i < n) {
        // A word with a high bit set falls through to decode one character, after which the word
        // test resumes at the new index.
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (!(w & kHighBits)) {
                i += 8;
                continue;
            }
        }
        unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            // The lead byte is the last one, so the sequence is cut short.
            if (i + 1 >= n) return fail(i, 0);
            if (!is_cont(s[i + 1])) return fail(i, 1);
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // E0 needs a second byte of at least A0 against overlong forms and ED at most 9F
            // against surrogates.
            unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
            if (i + 1 >= n) return fail(i, 0);
            if (s[i + 1] < lo || s[i + 1] > hi) return fail(i, 1);
            if (i + 2 >= n) return fail(i, 0);
            if (!is_cont(s[i + 2])) return fail(i, 2);
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // F0 needs at least 90 (no overlong form) and F4 at most 8F (nothing past U+10FFFF).
            unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
            if (i + 1 >= n) return fail(i, 0);
            if (s[i + 1] < lo || s[i + 1] > hi) return fail(i, 1);
            if (i + 2 >= n) return fail(i, 0);
            if (!is_cont(s[i + 2])) return fail(i, 2);
            if (i + 3 >= n) return fail(i, 0);
            if (!is_cont(s[i + 3])) return fail(i, 3);
            i += 4;
        } else {
            // Stray continuation bytes, C0, C1 and F5 to FF end here.
            return fail(i, 1);
        }
    }
    return Utf8Check{};
}

std::string utf8_error_detail(const Utf8Check& c) {
    if (c.error_len == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(c.valid_up_to);
    return "invalid utf-8 sequence of " + std::to_string(c.error_len) + " bytes from index " +
           std::to_string(c.valid_up_to);
}

void append_utf8(std::string& out, uint32_t cp) {
    // Example: 0x20AC takes three bytes, E2 82 AC.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

size_t count_code_points(std::string_view bytes) {
    size_t count = 0;
    for (unsigned char c : bytes)
        if (!is_cont(c)) ++count;
    return count;
}

}  // namespace tessel
