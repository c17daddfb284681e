// Schemas decide how scalar text is typed when it is handed to Python.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/tree/node.h"

namespace tessel {

enum class Schema : uint8_t { Failsafe = 0, Json = 1, Core = 2, Yaml11 = 3 };

// The schema for a name (ASCII letter case ignored), or nothing when unknown.
std::optional<Schema> check_schema(std::string_view name);
// "Unsupported schema '<name>'. Supported: core, json, failsafe, yaml1.1"
std::string unsupported_schema_message(std::string_view name);

struct ResolvedScalar {
    enum class Kind : uint8_t { Null, Bool, Int, Float, String } kind = Kind::String;
    bool boolean = false;
    int64_t integer = 0;
    double real = 0.0;
};

// Literal and folded scalars are strings; every other style is typed by the schema.
// A String result means "the scalar's own text, untrimmed".
ResolvedScalar resolve_scalar(std::string_view text, ScalarStyle style, Schema schema);

}  // namespace tessel
