#!/usr/bin/env bash
# Build libfyaml, the core and the extension with AddressSanitizer and
# UndefinedBehaviorSanitizer, then run the C++ core tests (leak checking on)
# and the whole pytest suite under them (runtime preloaded into the
# interpreter, leak checking off: the interpreter itself keeps memory to exit).
# pytest captures only sys.stdout/err, so a sanitizer report reaches the log.
# Uses the default interpreter's .venv (scripts/setup.sh makes it).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VENV=${VENV:-$ROOT/.venv}
BUILD=$ROOT/build/asan
FY=$ROOT/.deps/libfyaml-asan
SAN="-fsanitize=address,undefined -fno-omit-frame-pointer"

[ -x "$VENV/bin/python" ] || bash "$ROOT/scripts/setup.sh" python3
PREFIX=$FY WORK=$ROOT/.deps/libfyaml-asan-build CFLAGS_EXTRA="$SAN" bash "$ROOT/scripts/build-libfyaml.sh"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_SANITIZE=ON \
    -DTESSEL_BUILD_TESTS=ON -DLIBFYAML_PREFIX="$FY" -DPython_EXECUTABLE="$VENV/bin/python" >"$BUILD.cmake.log" 2>&1 ||
    { tail -30 "$BUILD.cmake.log"; exit 1; }
cmake --build "$BUILD" -j"$(nproc)" >"$BUILD.build.log" 2>&1 || { tail -40 "$BUILD.build.log"; exit 1; }

echo "=== core tests under ASan/UBSan (leak checking on)"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$BUILD/tests/cpp/tessel_core_tests" | tail -n 1

echo "=== pytest under ASan/UBSan"
RUNTIME="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
cd "$ROOT"
LD_PRELOAD="$RUNTIME" PYTHONMALLOC=malloc TESSEL_SANITIZER=1 \
    ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:detect_stack_use_after_return=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    PYTHONPATH="$BUILD" "$VENV/bin/python" -m pytest -q -p no:cacheprovider --capture=sys "$@"
