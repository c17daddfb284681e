// A small test harness: CHECK counts results, TEST_CASE registers a function.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tcheck {

// Totals of passing and failing CHECKs across all tests; main prints both and exits 1 when
// g_failed is above zero.
inline int g_passed = 0;
inline int g_failed = 0;

using TestFn = void (*)();
// A function-local static, so Register objects in any translation unit can add to it during static
// initialisation without depending on initialisation order.
inline std::vector<std::pair<const char*, TestFn>>& registry() {
    static std::vector<std::pair<const char*, TestFn>> all;
    return all;
}
struct Register {
    Register(const char* name, TestFn fn) { registry().emplace_back(name, fn); }
};

}  // namespace tcheck

// The variadic part is a printf format and its arguments, printed in brackets after the failed
// condition's text; at least a format must be given.
#define CHECK(cond, ...)                                              \
    do {                                                              \
        if (cond) {                                                   \
            ++tcheck::g_passed;                                       \
        } else {                                                      \
            ++tcheck::g_failed;                                       \
            std::printf("FAIL %s:%d: %s", __FILE__, __LINE__, #cond); \
            std::printf(" [");                                        \
            std::printf(__VA_ARGS__);                                 \
            std::printf("]\n");                                       \
        }                                                             \
    } while (0)

// Declares the function, registers it under its own name, then opens its definition, so the macro
// is followed directly by the test body.
#define TEST_CASE(name)                                      \
    static void name();                                      \
    static tcheck::Register register_##name(#name, name);   \
    static void name()
