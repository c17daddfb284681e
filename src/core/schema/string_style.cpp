/*
 * Double quotes are chosen for any string that a plain scalar would read back as a null, bool or
 * number under the core or yaml1.1 schema.
 */
#include "core/schema/string_style.h"

#include "core/schema/schema.h"

namespace tessel {

ScalarStyle style_for_string(std::string_view text) {
    if (resolve_scalar(text, ScalarStyle::Plain, Schema::Core).kind != ResolvedScalar::Kind::String ||
        resolve_scalar(text, ScalarStyle::Plain, Schema::Yaml11).kind != ResolvedScalar::Kind::String)
        return ScalarStyle::DoubleQuoted;
    return ScalarStyle::Plain;
}

}  // namespace tessel
