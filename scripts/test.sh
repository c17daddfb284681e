#!/usr/bin/env bash
# Run the whole test suite on a fresh or prepared machine:
#   1. set up .venv for the default python3 and run pytest there;
#   2. build the free-threaded CPython 3.13t if it is missing, set up .venv-ft
#      and run pytest there with the GIL left disabled (PYTHON_GIL unset).
# Exits non-zero when any stage fails. pytest exit code 5 ("no tests were
# collected") counts as a failure.
#
# Env: PYTHON=python3 (default interpreter)
#      FT_PYTHON=/opt/py313t/bin/python3.13t
#      PYTEST_ARGS="..." (extra pytest arguments, e.g. "-x -k schema")
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SHARED=$(dirname "$ROOT")/shared
PYTHON=${PYTHON:-python3}
FT_PYTHON=${FT_PYTHON:-/opt/py313t/bin/python3.13t}
LOGDIR=$ROOT/build/test-logs
mkdir -p "$LOGDIR"
read -r -a EXTRA <<<"${PYTEST_ARGS:-}"

RESULTS=()   # one "label: outcome" line per stage
FAILED=0

# record LABEL RC SUMMARY: remember the outcome of one stage.
record() {
    local label=$1 rc=$2 summary=$3
    if [ "$rc" = 0 ]; then
        RESULTS+=("PASS  $label: $summary")
    else
        RESULTS+=("FAIL  $label (exit $rc): $summary")
        FAILED=1
    fi
}

# pytest_in LABEL VENV [ENV...]: run pytest with the venv's interpreter from
# the repository root, show its output, and record its summary line.
pytest_in() {
    local label=$1 venv=$2; shift 2
    local log rc summary
    log=$LOGDIR/pytest-$(basename "$venv").log
    echo
    echo "=== pytest: $label"
    set +e
    (cd "$ROOT" && env "$@" "$venv/bin/python" -m pytest -q "${EXTRA[@]}") 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    set -e
    summary=$(grep -E '(passed|failed|error|skipped|xfailed|xpassed|deselected|no tests ran)' "$log" |
              grep -E ' in [0-9.]+s' | tail -n 1 | sed -E 's/^=+ //; s/ =+$//')
    [ -n "$summary" ] || summary="no pytest summary line (see ${log#"$ROOT"/})"
    [ "$rc" = 5 ] && summary="$summary (no tests collected)"
    record "$label" "$rc" "$summary"
}

# stage LABEL VENV PYTHON [ENV...]: set up VENV for PYTHON, then run pytest.
stage() {
    local label=$1 venv=$2 py=$3; shift 3
    echo
    echo "=== setup: $py"
    if ! bash "$ROOT/scripts/setup.sh" "$py"; then
        record "$label" 1 "set-up failed (see the messages above)"
        return
    fi
    pytest_in "$label, Python $("$venv/bin/python" -c 'import platform; print(platform.python_version())')" \
        "$venv" "$@"
}

# --------------------------------------------- default (GIL) interpreter
stage "default build (.venv)" "$ROOT/.venv" "$PYTHON"

# ------------------------------------------------ free-threaded interpreter
if [ ! -x "$FT_PYTHON" ]; then
    echo
    echo "=== building free-threaded CPython 3.13t (takes a few minutes; log: build/test-logs/build-ft-python.log)"
    if ! SERIES=3.13 bash "$SHARED/tools/build-ft-python.sh" >"$LOGDIR/build-ft-python.log" 2>&1; then
        tail -n 40 "$LOGDIR/build-ft-python.log" >&2
    fi
fi
if [ -x "$FT_PYTHON" ]; then
    stage "free-threaded build (.venv-ft)" "$ROOT/.venv-ft" "$FT_PYTHON" -u PYTHON_GIL
else
    record "free-threaded build (.venv-ft)" 1 "no interpreter at $FT_PYTHON (build log: build/test-logs/build-ft-python.log)"
fi

# ------------------------------------------------- sanitizers (ASan + UBSan)
echo
echo "=== sanitizer build: libfyaml, core and extension under ASan/UBSan"
set +e
bash "$ROOT/scripts/sanitize.sh" "${EXTRA[@]}" 2>&1 | tee "$LOGDIR/sanitize.log"
rc=${PIPESTATUS[0]}
set -e
summary=$(grep -E ' in [0-9.]+s' "$LOGDIR/sanitize.log" | tail -n 1 | sed -E 's/^=+ //; s/ =+$//' || true)
record "sanitizers (ASan/UBSan)" "$rc" "${summary:-see build/test-logs/sanitize.log}"

# ------------------------------------------------------- fuzzing (libFuzzer)
echo
echo "=== fuzzing: each harness for ${FUZZ_SECONDS:-60}s from the committed seed corpus"
set +e
FUZZ_SECONDS=${FUZZ_SECONDS:-60} FUZZ_SEED=${FUZZ_SEED:-1} bash "$ROOT/scripts/fuzz.sh" 2>&1 | tee "$LOGDIR/fuzz.log"
rc=${PIPESTATUS[0]}
set -e
runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$LOGDIR/fuzz.log" | awk '{s += $2} END {print s + 0}' || true)
record "fuzzing (libFuzzer)" "$rc" "$runs executions, $( [ "$rc" = 0 ] && echo "no findings" || echo "findings in build/fuzz/findings")"

# ------------------------------------------------------------------ summary
echo
echo "=== summary"
printf '%s\n' "${RESULTS[@]}"
exit "$FAILED"
