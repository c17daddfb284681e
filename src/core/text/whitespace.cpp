// Unicode White_Space over UTF-8.
//
// The property holds U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. In UTF-8 these are
// single ASCII bytes, the two-byte C2 85 and C2 A0, and a handful of three-byte
// sequences led by E1, E2 or E3. ASCII text never gets past the first test.
#include "core/text/whitespace.h"

namespace tessel {

namespace {

inline bool ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Whether the three bytes a b c encode a white-space character.
inline bool space3(unsigned char a, unsigned char b, unsigned char c) {
    switch (a) {
        case 0xE1:  // U+1680
            return b == 0x9A && c == 0x80;
        case 0xE2:
            if (b == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
                return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF;
            }
            return b == 0x81 && c == 0x9F;  // U+205F
        case 0xE3:  // U+3000
            return b == 0x80 && c == 0x80;
        default:
            return false;
    }
}

inline bool space2(unsigned char a, unsigned char b) { return a == 0xC2 && (b == 0x85 || b == 0xA0); }

}  // namespace

size_t unicode_space_at(std::string_view s, size_t i) {
    if (i >= s.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const size_t left = s.size() - i;
    const unsigned char c = p[0];
    if (c < 0x80) return ascii_space(c) ? 1 : 0;
    if (c == 0xC2) return left >= 2 && space2(c, p[1]) ? 2 : 0;
    if (c >= 0xE1 && c <= 0xE3) return left >= 3 && space3(c, p[1], p[2]) ? 3 : 0;
    return 0;
}

size_t unicode_space_before(std::string_view s, size_t end) {
    if (end == 0 || end > s.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char c = p[end - 1];
    if (c < 0x80) return ascii_space(c) ? 1 : 0;
    // Every multi-byte white-space character ends in a continuation byte.
    if (c > 0xBF) return 0;
    if (end >= 2 && space2(p[end - 2], c)) return 2;
    if (end >= 3 && space3(p[end - 3], p[end - 2], c)) return 3;
    return 0;
}

std::string_view trim_unicode_space(std::string_view s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end) {
        const auto c = static_cast<unsigned char>(s[begin]);
        if (c < 0x80) {
            if (!ascii_space(c)) break;
            ++begin;
            continue;
        }
        const size_t n = unicode_space_at(s.substr(0, end), begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        const auto c = static_cast<unsigned char>(s[end - 1]);
        if (c < 0x80) {
            if (!ascii_space(c)) break;
            --end;
            continue;
        }
        const size_t n = unicode_space_before(s.substr(begin), end - begin);
        if (n == 0) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

}  // namespace tessel
