#!/usr/bin/env bash
# The Python module's analyze_many against `morvane -n -j` and against a
# pefile + numpy + hashlib script (bench/pefile_baseline.py), on Wine's PE
# files: all of them, and those of at most 256 KiB (see bench/python.py).
#
# Usage: bench/python.sh [BUILD_DIR]   (default build-bench)
# Environment: ROUNDS (default 3).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$here/build-bench}")
bench_build "$build" morvane morvane_python
bench_machine
python=$(sed -n 's/^Python_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
"$python" "$here/bench/python.py" "$build"
echo
"$python" "$here/bench/python.py" "$build" --max-size 262144
