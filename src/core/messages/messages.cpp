// Localised message catalogue, placeholder substitution, the message language
// and its negotiation from locale lists.
#include "core/messages/messages.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/text/utf8.h"
#include "core/text/whitespace.h"

namespace tessel::messages {

namespace {

// Language indices follow the canonical order of `language_codes()`.
enum Lang : int { kEn = 0, kZh = 1, kJa = 2, kKo = 3, kLangCount = 4 };

// The codes follow the Lang order, so an index from code_index is both a Lang value and a column
// of Entry::text. Comparisons against them are exact and case-sensitive, so "zh-cn" matches
// nothing here.
constexpr std::array<std::string_view, 4> kCodes = {"en", "zh-CN", "ja-JP", "ko-KR"};

// One catalogue row: a message key and its template in each language, all views of string literals
// with static lifetime.
struct Entry {
    std::string_view key;
    std::string_view text[kLangCount];  // indexed by Lang
};

// Sorted by key for binary search. Columns: en, zh-CN, ja-JP, ko-KR.
constexpr Entry kCatalogue[] = {
    {"cannot-descend",
     {"cannot descend into %{node_type}", "无法下钻到 %{node_type}", "%{node_type} に降りることができません",
      "%{node_type}으로 이동할 수 없습니다"}},
    {"cannot-descend-into-scalar",
     {"cannot descend into scalar node", "无法下钻到标量节点", "スカラーノードに降りることができません",
      "스칼라 노드로 이동할 수 없습니다"}},
    {"cannot-rename-complex-key",
     {"cannot rename a complex (non-scalar) key", "无法重命名复杂（非标量）键",
      "複雑な（非スカラー）キーは名前変更できません", "복잡한(비스칼라) 키는 이름을 바꿀 수 없습니다"}},
    {"cannot-rename-root",
     {"cannot rename the root node", "无法重命名根节点", "ルートノードの名前は変更できません",
      "루트 노드의 이름을 바꿀 수 없습니다"}},
    {"create-needs-mapping",
     {"cannot create key: parent is not a mapping", "无法创建键：父节点不是映射",
      "キーを作成できません：親がマッピングではありません", "키를 생성할 수 없습니다: 상위가 매핑이 아닙니다"}},
    {"duplicate-key", {"duplicate key: %{key}", "重复的键：%{key}", "重複したキー：%{key}", "중복된 키: %{key}"}},
    {"edit-error", {"edit failed: %{detail}", "编辑失败：%{detail}", "編集に失敗しました：%{detail}", "편집 실패: %{detail}"}},
    {"expected-readable",
     {"Expected an object with a read() method", "期望具有 read() 方法的对象",
      "read() メソッドを持つオブジェクトが必要です", "read() 메서드가 있는 객체가 필요합니다"}},
    {"expected-str-or-bytes",
     {"Expected str or bytes", "期望 str 或 bytes 类型", "str または bytes が期待されます", "str 또는 bytes가 필요합니다"}},
    {"expected-writable",
     {"Expected an object with a write() method", "期望具有 write() 方法的对象",
      "write() メソッドを持つオブジェクトが必要です", "write() 메서드가 있는 객체가 필요합니다"}},
    {"file-not-found",
     {"File not found: %{path}", "未找到文件：%{path}", "ファイルが見つかりません：%{path}",
      "파일을 찾을 수 없습니다: %{path}"}},
    {"file-read-error",
     {"Failed to read file: %{detail}", "读取文件失败：%{detail}", "ファイルの読み込みに失敗しました：%{detail}",
      "파일 읽기 실패: %{detail}"}},
    {"file-write-error",
     {"Failed to write file: %{detail}", "写入文件失败：%{detail}", "ファイルの書き込みに失敗しました：%{detail}",
      "파일 쓰기 실패: %{detail}"}},
    {"index-not-integer",
     {"Index must be an integer", "索引必须是整数", "インデックスは整数である必要があります", "인덱스는 정수여야 합니다"}},
    {"index-out-of-range",
     {"Index %{index} out of range (len=%{len})", "索引 %{index} 超出范围（长度=%{len}）",
      "インデックス %{index} は範囲外です（長さ=%{len}）", "인덱스 %{index}(이)가 범위를 벗어났습니다 (길이=%{len})"}},
    {"index-out-of-range-edit",
     {"index %{index} out of range (len=%{len})", "索引 %{index} 超出范围（长度=%{len}）",
      "インデックス %{index} は範囲外です（長さ=%{len}）", "인덱스 %{index}(이)가 범위를 벗어났습니다 (길이=%{len})"}},
    {"invalid-utf8",
     {"Invalid UTF-8: %{detail}", "无效的 UTF-8 编码：%{detail}", "無効な UTF-8：%{detail}", "잘못된 UTF-8: %{detail}"}},
    {"json-parse-error", {"%{detail}", "%{detail}", "%{detail}", "%{detail}"}},
    {"key-not-found",
     {"Key '%{key}' not found", "键 '%{key}' 未找到", "キー '%{key}' が見つかりません", "키 '%{key}'을(를) 찾을 수 없습니다"}},
    {"key-not-string",
     {"Key must be a string", "键必须是字符串", "キーは文字列である必要があります", "키는 문자열이어야 합니다"}},
    {"max-depth-exceeded",
     {"Maximum YAML depth exceeded (max=%{max_depth})", "超出最大 YAML 深度 (max=%{max_depth})",
      "YAMLの最大深度を超えました (max=%{max_depth})", "최대 YAML 깊이 초과 (max=%{max_depth})"}},
    {"missing-path",
     {"path does not exist: %{path}", "路径不存在：%{path}", "パスが存在しません：%{path}",
      "경로가 존재하지 않습니다: %{path}"}},
    {"not-a-sequence",
     {"node is not a sequence", "节点不是序列", "ノードはシーケンスではありません", "노드가 시퀀스가 아닙니다"}},
    {"not-subscriptable",
     {"YamlDocument is not subscriptable", "YamlDocument 不支持下标操作", "YamlDocument はサブスクリプトできません",
      "YamlDocument는 인덱스 연산을 지원하지 않습니다"}},
    {"path-error", {"invalid path: %{detail}", "路径无效：%{detail}", "無効なパス：%{detail}", "잘못된 경로: %{detail}"}},
    {"unsupported-language",
     {"Unsupported language: '%{lang}'. Supported: %{supported}", "不支持的语言：'%{lang}'。支持的语言：%{supported}",
      "サポートされていない言語です：'%{lang}'。対応言語：%{supported}",
      "지원하지 않는 언어입니다: '%{lang}'. 지원되는 언어: %{supported}"}},
    {"unsupported-type",
     {"Unsupported Python type for YAML conversion", "不支持的 Python 类型转换为 YAML",
      "YAML 変換に対応していない Python 型です", "YAML 변환을 지원하지 않는 Python 타입입니다"}},
    {"yaml-parse-error", {"%{detail}", "%{detail}", "%{detail}", "%{detail}"}},
    {"yaml-serialize-error", {"%{detail}", "%{detail}", "%{detail}", "%{detail}"}},
};

constexpr size_t kCatalogueSize = sizeof(kCatalogue) / sizeof(kCatalogue[0]);
// The entry count is pinned, so adding or removing a row fails to compile until this number
// changes as well.
static_assert(kCatalogueSize == 29);

// Evaluated at compile time below. find_entry's binary search needs strictly ascending keys, so a
// misplaced or repeated key stops the build instead of making lookups miss.
constexpr bool catalogue_sorted() {
    for (size_t i = 1; i < kCatalogueSize; ++i) {
        if (!(kCatalogue[i - 1].key < kCatalogue[i].key)) return false;
    }
    return true;
}
static_assert(catalogue_sorted(), "catalogue keys must stay sorted");

// The process-wide language: one of four constants, so an atomic index is a
// tear-free swap of an immutable value.
std::atomic<int> g_current{kEn};

// The code this thread last passed to set_language; -1 until it does.
thread_local int t_record = -1;

int code_index(std::string_view code) {
    for (int i = 0; i < kLangCount; ++i) {
        if (kCodes[i] == code) return i;
    }
    return -1;
}

// Lower-bound binary search: it settles on the first key not less than `key`, then confirms
// equality. A key that falls between two rows lands on the later one, fails the equality test and
// yields nullptr.
const Entry* find_entry(std::string_view key) {
    size_t lo = 0, hi = kCatalogueSize;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (kCatalogue[mid].key < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < kCatalogueSize && kCatalogue[lo].key == key) return &kCatalogue[lo];
    return nullptr;
}

std::string_view template_for(std::string_view key) {
    // The language is read once, so a concurrent set_language yields either the old or the new
    // language's template, never a mix. A key missing from the catalogue comes back as itself, so
    // format("no-such-key") returns "no-such-key".
    int lang = g_current.load(std::memory_order_acquire);
    if (const Entry* e = find_entry(key)) return e->text[lang];
    return key;
}

// An empty prefix matches any text.
bool starts_with(std::string_view whole, std::string_view prefix) {
    return whole.size() >= prefix.size() && whole.compare(0, prefix.size(), prefix) == 0;
}

// --- Unicode lower-casing for locale values --------------------------------

// Decodes the code point at `s[i]` (the text is valid UTF-8) and advances `i`.
char32_t decode_at(std::string_view s, size_t& i) {
    // The lead byte sets `extra`, and the mask keeps its payload bits (0x1F, 0x0F or 0x07). For
    // example, bytes C3 A9 give (0x03 << 6) | 0x29 = U+00E9 and advance i by 2. Continuation bytes
    // are read without bounds checks, which is why the input must already be valid UTF-8.
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t cp = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

// Simple lower-case mapping of one code point. Covers ASCII, the KELVIN SIGN
// (whose lower case is ASCII "k" and so can select a language), and the
// common cased alphabets: Latin-1, Latin Extended-A, Greek, Cyrillic,
// Armenian, Georgian capitals, Latin Extended Additional and fullwidth Latin.
char32_t lower_simple(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    if (c == 0x212A) return U'k';       // KELVIN SIGN
    if (c == 0x212B) return 0x00E5;     // ANGSTROM SIGN
    if (c == 0x2126) return 0x03C9;     // OHM SIGN
    // Latin-1 capitals sit 0x20 below their small letters; U+00D7 MULTIPLICATION SIGN lies in the
    // range and is left alone.
    if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return c + 0x20;
    // Latin Extended-A pairs letters by parity. Most capitals are even (U+0100 to U+0101), but
    // U+0139 to U+0148 and U+0179 to U+017E have odd capitals (U+0139 to U+013A). U+0178 maps back
    // into Latin-1, and the listed code points come back unchanged.
    if (c >= 0x0100 && c <= 0x017F) {
        if (c == 0x0178) return 0x00FF;
        if (c == 0x0130 || c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x017F) return c;
        bool odd_upper = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
        if (odd_upper) return (c & 1) ? c + 1 : c;
        return (c & 1) ? c : c + 1;
    }
    // Greek capitals add 0x20 (U+0391 to U+03B1), skipping U+03A2. The accented capitals below use
    // their own offsets.
    if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) return c + 0x20;
    if (c == 0x0386) return 0x03AC;
    if (c >= 0x0388 && c <= 0x038A) return c + 0x25;
    if (c == 0x038C) return 0x03CC;
    if (c == 0x038E || c == 0x038F) return c + 0x3F;
    // U+0401 maps to U+0451 by adding 0x50. The extended Cyrillic blocks pair even capitals with
    // odd small letters, except U+04C1 to U+04CE, where the capitals are odd.
    if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
    if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
    if ((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) || (c >= 0x04D0 && c <= 0x052F)) {
        return (c & 1) ? c : c + 1;
    }
    if (c == 0x04C0) return 0x04CF;
    if (c >= 0x04C1 && c <= 0x04CE) return (c & 1) ? c + 1 : c;
    if (c >= 0x0531 && c <= 0x0556) return c + 0x30;
    // Georgian capitals map 0x1C60 higher, so U+10A0 becomes U+2D00.
    if (c >= 0x10A0 && c <= 0x10C5) return c + 0x1C60;
    // Of U+1E96 to U+1E9F only U+1E9E maps, and it maps to U+00DF on the next line.
    if (c >= 0x1E00 && c <= 0x1EFF && c != 0x1E9E && !(c >= 0x1E96 && c <= 0x1E9F)) return (c & 1) ? c : c + 1;
    if (c == 0x1E9E) return 0x00DF;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
    return c;
}

// Full lower-casing of valid UTF-8 text (U+0130 expands to "i" + U+0307).
std::string lower_unicode(std::string_view s) {
    // Lower-casing can change the byte length: U+212A takes three bytes but yields one-byte 'k',
    // and U+0130 yields three bytes from two. The reservation is only a hint.
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>((b >= 'A' && b <= 'Z') ? b + 0x20 : b));
            ++i;
            continue;
        }
        char32_t cp = decode_at(s, i);
        // Handled here because lower_simple returns U+0130 unchanged.
        if (cp == 0x0130) {
            out.push_back('i');
            append_utf8(out, 0x0307);
            continue;
        }
        append_utf8(out, static_cast<uint32_t>(lower_simple(cp)));
    }
    return out;
}

// The candidates one environment value yields: split at ':' and ',', trimmed,
// lower-cased, empties dropped.
std::vector<std::string> locale_pieces(std::string_view value) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // The `<=` gives the text after the last separator its own turn. For example, "ja_JP:en,"
    // yields "ja_jp" and "en", and the empty tail is dropped.
    while (start <= value.size()) {
        size_t end = value.find_first_of(":,", start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view piece = trim_unicode_space(value.substr(start, end - start));
        if (!piece.empty()) {
            std::string lowered = lower_unicode(piece);
            if (!lowered.empty()) pieces.push_back(std::move(lowered));
        }
        start = end + 1;
    }
    return pieces;
}

// This list is written out by hand rather than built from kCodes, so it has to be edited together
// with kCodes.
constexpr std::string_view kSupportedList = "[\"en\", \"zh-CN\", \"ja-JP\", \"ko-KR\"]";

}  // namespace

// The template is scanned once from left to right. For example, "Index %{index} out of range
// (len=%{len})" with index=7 and len=3 gives "Index 7 out of range (len=3)".
std::string substitute(std::string_view tmpl, const Arg* args, size_t count) {
    std::string out;
    out.reserve(tmpl.size() + 16);
    size_t i = 0;
    while (i < tmpl.size()) {
        size_t open = tmpl.find("%{", i);
        // An unterminated "%{" ends the scan, and the rest of the template is copied as it stands.
        if (open == std::string_view::npos) break;
        size_t close = tmpl.find('}', open + 2);
        if (close == std::string_view::npos) break;
        out.append(tmpl.substr(i, open - i));
        std::string_view name = tmpl.substr(open + 2, close - open - 2);
        const Arg* match = nullptr;
        // When names repeat, the first matching Arg wins. Scanning resumes after the '}', so an
        // inserted value containing "%{x}" stays as plain text.
        for (size_t k = 0; k < count; ++k) {
            if (args[k].name == name) {
                match = &args[k];
                break;
            }
        }
        if (match) {
            out.append(match->value);
        } else {
            out.append(tmpl.substr(open, close + 1 - open));
        }
        i = close + 1;
    }
    out.append(tmpl.substr(i));
    return out;
}

std::string format(std::string_view key, std::initializer_list<Arg> args) {
    std::string_view tmpl = template_for(key);
    // With no args the template is returned untouched, placeholders included.
    if (args.size() == 0) return std::string(tmpl);
    return substitute(tmpl, args.begin(), args.size());
}

std::string format(std::string_view key, const std::vector<Arg>& args) {
    std::string_view tmpl = template_for(key);
    if (args.empty()) return std::string(tmpl);
    return substitute(tmpl, args.data(), args.size());
}

// Uses the given language, so the same key can be looked up in each column without changing the
// process-wide setting.
std::string_view catalogue_template(std::string_view lang, std::string_view key) {
    int index = code_index(lang);
    if (index < 0) return {};
    const Entry* e = find_entry(key);
    return e ? e->text[index] : std::string_view{};
}

const std::array<std::string_view, 4>& language_codes() { return kCodes; }

// On failure neither the thread record nor the global changes. The release store pairs with the
// acquire loads in template_for and current_language.
bool set_language(std::string_view code) {
    int index = code_index(code);
    if (index < 0) return false;
    t_record = index;
    g_current.store(index, std::memory_order_release);
    return true;
}

std::string_view current_language() { return kCodes[g_current.load(std::memory_order_acquire)]; }

// Any other value reads as "en", including -1 before this thread calls set_language.
std::string_view thread_language() {
    int record = t_record;
    return (record > kEn && record < kLangCount) ? kCodes[record] : kCodes[kEn];
}

// Candidates are tried in order, and the first one that yields a code wins. An exact code is taken
// as is. Otherwise the text before the first '-' is matched as a prefix: "zh-tw" gives "zh-CN",
// "ko-kr" gives "ko-KR", "en-gb" gives "en", and "fr" matches nothing and goes on to the next
// candidate.
std::string_view negotiate(const std::vector<std::string>& candidates, std::string_view fallback) {
    for (const std::string& candidate : candidates) {
        int exact = code_index(candidate);
        if (exact >= 0) return kCodes[exact];
        std::string_view c = candidate;
        std::string_view primary = c.substr(0, c.find('-'));
        if (primary.size() <= 2 && starts_with("en", primary)) return kCodes[kEn];
        if (primary.size() > 5) continue;
        // The remaining codes are tried in canonical order, so a prefix that fits several codes
        // goes to the earliest.
        for (int i = kZh; i < kLangCount; ++i) {
            if (starts_with(kCodes[i], primary)) return kCodes[i];
        }
    }
    // An unsupported fallback becomes "en".
    int index = code_index(fallback);
    return kCodes[index >= 0 ? index : kEn];
}

std::string_view detect_language() {
    // The variables are consulted in this order, and the first usable one decides.
    static constexpr const char* kVariables[] = {"VUR18U", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : kVariables) {
        const char* raw = std::getenv(name);
        if (!raw || !*raw) continue;
        std::string_view value(raw, std::strlen(raw));
        // Values with invalid UTF-8 are skipped because lower_unicode decodes without bounds
        // checks.
        if (!check_utf8(value).ok) continue;
        // LC_ALL set to "C" or "POSIX" hands the decision to the next variable. In any other
        // variable such a value goes through negotiate, matches no code and ends at "en".
        if (std::strcmp(name, "LC_ALL") == 0 && (value == "C" || value == "POSIX")) continue;
        // Once a variable qualifies its answer is final, even when negotiate falls back to "en";
        // later variables are not read.
        return negotiate(locale_pieces(value), "en");
    }
    return kCodes[kEn];
}

std::string unsupported_language_message(std::string_view lang) {
    return format("unsupported-language", {Arg{"lang", lang}, Arg{"supported", kSupportedList}});
}

}  // namespace tessel::messages
