#!/usr/bin/env bash
# Prepare this checkout on a fresh Debian machine: system packages, the static
# libfyaml, a virtual environment for one interpreter, the test dependencies and
# the tessel_yaml extension built into that environment. Safe to run again:
# finished steps are skipped and the extension is rebuilt incrementally.
#
# Usage:  bash scripts/setup.sh [python]        (default: python3)
#   A free-threaded interpreter (e.g. /opt/py313t/bin/python3.13t) gets .venv-ft,
#   created with --system-site-packages so it inherits that build's pytest;
#   any other interpreter gets .venv.  VENV=path overrides the location.
# Output is quiet; each step's log is kept in build/setup-logs/, and the tail of
# the log is printed when a step fails.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LOGDIR=$ROOT/build/setup-logs
mkdir -p "$LOGDIR"

die() { echo "setup: error: $*" >&2; exit 1; }
say() { echo "setup: $*"; }

# run NAME CMD...: run CMD with its output in $LOGDIR/NAME.log; on failure show
# the end of the log and stop.
run() {
    local name=$1; shift
    local log=$LOGDIR/$name.log
    if ! "$@" >"$log" 2>&1; then
        echo "setup: error: step '$name' failed: $*" >&2
        echo "---- last lines of $log ----" >&2
        tail -n 60 "$log" >&2
        echo "----" >&2
        exit 1
    fi
}

# ------------------------------------------------------------- interpreter
PY_ARG=${1:-python3}
PY=$(command -v "$PY_ARG" 2>/dev/null) || die "interpreter '$PY_ARG' not found"
# Resolve shims (pyenv) and symlinks to the real executable.
PY=$("$PY" -c 'import os, sys; print(os.path.realpath(sys.executable))') ||
    die "'$PY_ARG' does not run"
"$PY" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 11) else 1)' ||
    die "$PY is older than Python 3.11"
if "$PY" -c 'import sys, sysconfig; sys.exit(0 if sysconfig.get_config_var("Py_GIL_DISABLED") else 1)'; then
    FT=1; VENV=${VENV:-$ROOT/.venv-ft}
else
    FT=0; VENV=${VENV:-$ROOT/.venv}
fi
PYVER=$("$PY" -c 'import sys; print("%d.%d.%d%s" % (sys.version_info[:3] + ("t" if "free-threading" in sys.version else "",)))')

# --------------------------------------------------------- system packages
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
need=()
for p in build-essential pkg-config rapidjson-dev dpkg-dev xz-utils; do
    installed "$p" || need+=("$p")
done
cmake_ok() {
    command -v cmake >/dev/null 2>&1 &&
        cmake --version 2>/dev/null | awk 'NR==1{split($3, v, "."); exit !(v[1] > 3 || (v[1] == 3 && v[2] >= 18))}'
}
cmake_ok || installed cmake || need+=(cmake)
# A Debian-packaged interpreter needs its venv and header packages.
case "$PY" in
    /usr/bin/*)
        "$PY" -c 'import ensurepip' >/dev/null 2>&1 || need+=(python3-venv)
        inc=$("$PY" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
        [ -f "$inc/Python.h" ] || need+=(python3-dev)
        ;;
esac
if [ ${#need[@]} -gt 0 ]; then
    SUDO=()
    if [ "$(id -u)" != 0 ]; then
        command -v sudo >/dev/null 2>&1 || die "need root or sudo to install: ${need[*]}"
        SUDO=(sudo)
    fi
    say "installing system packages: ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    run apt-update "${SUDO[@]}" apt-get update -qq
    run apt-install "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
cmake_ok || die "cmake >= 3.18 is required (found: $(cmake --version 2>/dev/null | head -n 1))"

# ------------------------------------------------------------------ libfyaml
if [ ! -f "$ROOT/.deps/libfyaml/lib/libfyaml.a" ]; then
    say "building static libfyaml into .deps/libfyaml"
fi
run libfyaml bash "$ROOT/scripts/build-libfyaml.sh"

# ---------------------------------------------------------------------- venv
same_python() {
    [ -x "$VENV/bin/python" ] || return 1
    local a b
    a=$("$VENV/bin/python" -c 'import sys; print(sys.version, sys.base_prefix)' 2>/dev/null) || return 1
    b=$("$PY" -c 'import sys; print(sys.version, sys.base_prefix)') || return 1
    [ "$a" = "$b" ]
}
if ! same_python; then
    say "creating ${VENV#"$ROOT"/} for Python $PYVER ($PY)"
    rm -rf "$VENV"
    venv_args=()
    [ "$FT" = 1 ] && venv_args+=(--system-site-packages)
    run venv "$PY" -m venv "${venv_args[@]}" "$VENV"
fi
VPY=$VENV/bin/python
pipq() { "$VPY" -m pip install -q --disable-pip-version-check --root-user-action=ignore "$@"; }
tag=$(basename "$VENV"); tag=${tag#.}

# --------------------------------------------------------- test dependencies
# Required everywhere: pytest and the build backend.
run "$tag-pip-required" pipq pytest "scikit-build-core>=0.10"
optional=(hypothesis jsonschema PyYAML mypy)
if [ "$FT" = 0 ]; then
    run "$tag-pip-test" pipq "${optional[@]}"
else
    # On the free-threaded build install what works, one package at a time,
    # preferring released wheels (newest sdists may need a Rust toolchain).
    # A package that failed once is not retried until the venv is recreated.
    skipped=()
    for p in "${optional[@]}"; do
        marker=$VENV/.unavailable-$p
        if [ -e "$marker" ]; then skipped+=("$p"); continue; fi
        if pipq --prefer-binary "$p" >"$LOGDIR/$tag-pip-$p.log" 2>&1; then continue; fi
        # PyYAML without a wheel for this interpreter: build the pure-Python variant.
        if [ "$p" = PyYAML ] && PYYAML_FORCE_LIBYAML=0 pipq --no-binary PyYAML PyYAML \
                >>"$LOGDIR/$tag-pip-$p.log" 2>&1; then continue; fi
        : >"$marker"
        skipped+=("$p")
    done
    [ ${#skipped[@]} -eq 0 ] ||
        say "optional packages not available for Python $PYVER: ${skipped[*]} (see build/setup-logs/)"
fi

# ----------------------------------------------------------------- extension
say "building tessel_yaml into ${VENV#"$ROOT"/} (Python $PYVER)"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
run "$tag-build" pipq --no-build-isolation --no-deps "$ROOT"
# Import from outside the checkout so the installed module is the one found.
import_check() { (cd / && "$VPY" -c 'import tessel_yaml as t; t.parse; t.safe_load; print(t.__file__)'); }
run "$tag-import" import_check
say "ready: ${VENV#"$ROOT"/} (Python $PYVER) with $(tail -n 1 "$LOGDIR/$tag-import.log")"
