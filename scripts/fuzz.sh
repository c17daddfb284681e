#!/usr/bin/env bash
# Build the libFuzzer harnesses with clang (libfyaml and the core instrumented
# too) and run each for FUZZ_SECONDS (default 60) from its committed seed
# corpus. Any crash, leak, timeout or sanitizer report fails the run; the
# reproducer is left in build/fuzz/findings/. FUZZ_SEED fixes libFuzzer's
# random seed (the test command uses one, so its runs can be repeated).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SECONDS_EACH=${FUZZ_SECONDS:-60}
BUILD=$ROOT/build/fuzz
FY=$ROOT/.deps/libfyaml-fuzz
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
export DEBIAN_FRONTEND=noninteractive
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    apt-get update -qq && apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null
fi
CC=clang CXX=clang++ PREFIX=$FY WORK=$ROOT/.deps/libfyaml-fuzz-build CFLAGS_EXTRA="$FLAGS" \
    bash "$ROOT/scripts/build-libfyaml.sh"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_FUZZ=ON \
    -DTESSEL_BUILD_PYTHON=OFF -DLIBFYAML_PREFIX="$FY" >"$BUILD.cmake.log" 2>&1 || { tail -30 "$BUILD.cmake.log"; exit 1; }
cmake --build "$BUILD" -j"$(nproc)" >"$BUILD.build.log" 2>&1 || { tail -40 "$BUILD.build.log"; exit 1; }

mkdir -p "$BUILD/findings"
status=0
for target in fuzz_load fuzz_roundtrip fuzz_edit; do
    work=$BUILD/corpus/$target
    mkdir -p "$work"
    echo "=== $target for ${SECONDS_EACH}s"
    if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
        "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" ${FUZZ_SEED:+-seed="$FUZZ_SEED"} -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$BUILD/findings/$target-" \
        "$work" "$ROOT/fuzz/corpus/$target" 2>"$BUILD/$target.log"; then
        tail -40 "$BUILD/$target.log"
        status=1
    fi
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$BUILD/$target.log" | tr '\n' ' '
    echo
done
exit $status
