/*
 * Runs every registered test, prints the totals, and fails if any check failed.
 */
#include "check.h"

int main() {
    for (auto& [name, fn] : tcheck::registry()) fn();
    std::printf("%d passed, %d failed\n", tcheck::g_passed, tcheck::g_failed);
    return tcheck::g_failed == 0 ? 0 : 1;
}
