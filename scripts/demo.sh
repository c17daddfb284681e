#!/usr/bin/env bash
# Set up .venv (first run: system packages, libfyaml, the extension) and run
# the demo: load a commented config file and compare load speed with PyYAML.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$ROOT/scripts/setup.sh" python3
cd "$ROOT"
exec .venv/bin/python demo/demo.py
