// Localised message catalogue (en, zh-CN, ja-JP, ko-KR), `%{name}` substitution,
// and the current message language.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"

namespace tessel::messages {

struct Arg {
    std::string_view name;
    std::string_view value;
};

// The template for `key` in the current language (the key itself when the
// catalogue lacks it), with placeholders filled from `args`.
std::string format(std::string_view key, std::initializer_list<Arg> args = {});
std::string format(std::string_view key, const std::vector<Arg>& args);

// Substitutes `%{name}` placeholders in one left-to-right pass; unknown names stay.
std::string substitute(std::string_view tmpl, const Arg* args, size_t count);

// The catalogue template for `key` in language `lang` (one of the four codes),
// or an empty view when either is unknown. Does not consult the current language.
std::string_view catalogue_template(std::string_view lang, std::string_view key);

// The four codes in canonical order: "en", "zh-CN", "ja-JP", "ko-KR".
const std::array<std::string_view, 4>& language_codes();

// Exact (case-sensitive) match against the four codes: updates the calling
// thread's record and the process-wide language; false when unsupported.
bool set_language(std::string_view code);
// The process-wide language used by every lookup.
std::string_view current_language();
// The calling thread's record as one of the four codes ("en" when never set).
std::string_view thread_language();

// Best supported code for an ordered list of candidates.
std::string_view negotiate(const std::vector<std::string>& candidates, std::string_view fallback);
// The language the environment asks for; changes nothing.
std::string_view detect_language();

// The `unsupported-language` message for `lang`, in the current language.
std::string unsupported_language_message(std::string_view lang);

}  // namespace tessel::messages

namespace tessel {
// A failure whose message is formed now, in the current language.
inline Failure keyed_failure(ErrorKind kind, std::string_view key, std::initializer_list<messages::Arg> args = {}) {
    return Failure{kind, messages::format(key, args)};
}
}  // namespace tessel
