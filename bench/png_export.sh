#!/usr/bin/env bash
# What PNG costs on top of BMP, against deflating the same images one after
# another: on the 6.5 KB PE of per_file.sh (five images), hyperfine times
#   morvane -n -s out.bmp small.exe
#   morvane -n -s out.png small.exe
#   deflate_images BMPs             (level 9, one thread, one image after another)
#   deflate_images --no-deflate BMPs
# side by side in one session, and prints
#   (png - bmp) / (deflate - no-deflate)
# The BMPs are the five files the BMP export writes. Every run of the
# program writes into an emptied folder.
#
# Usage: bench/png_export.sh [BUILD_DIR]   (default build-bench)
# Environment: ROUNDS (default 5) sessions of RUNS (default 40) runs of
# each command, WARMUP (default 10) runs first in each.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$here/build-bench}")
rounds=${ROUNDS:-5}
runs=${RUNS:-40}
warmup=${WARMUP:-10}
bench_need_hyperfine
bench_build "$build" morvane morvane_bench_deflate_images morvane_bench_make_pe

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-png.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bench/morvane_bench_make_pe" "$work/small.exe"
mkdir "$work/bmp" "$work/out"
cd "$work"
"$build/morvane" -n -s bmp/out.bmp small.exe
bmps=$(ls bmp/*.bmp | sort | tr '\n' ' ')
[[ $(echo $bmps | wc -w) == 5 ]] || { echo "$0: expected five images" >&2; exit 1; }

bench_machine
bench_rounds "$rounds" "$work/t" -N --style none --warmup "$warmup" --runs "$runs" \
  --prepare "find $work/out -mindepth 1 -delete" \
  -n "morvane -n -s out.bmp" "$build/morvane -n -s out/out.bmp small.exe" \
  -n "morvane -n -s out.png" "$build/morvane -n -s out/out.png small.exe" \
  -n "deflate 5 images" "$build/bench/morvane_bench_deflate_images $bmps" \
  -n "read 5 images" "$build/bench/morvane_bench_deflate_images --no-deflate $bmps"

bench_round_table "$work"/t.*.json
python3 - "$work"/t.*.json <<'PY'
import json, statistics, sys
wall, cpu = [], []
for f in sys.argv[1:]:
    r = json.load(open(f))["results"]
    m = [x["median"] for x in r]
    c = [x["user"] + x["system"] for x in r]
    wall.append(((m[1] - m[0]) / (m[2] - m[3]), (m[1] - m[0]) * 1e3, (m[2] - m[3]) * 1e3))
    cpu.append((c[1] - c[0]) / (c[2] - c[3]))
ratios = [w[0] for w in wall]
print(f"\nPNG over BMP {statistics.median(w[1] for w in wall):.2f} ms, "
      f"deflating one after another {statistics.median(w[2] for w in wall):.2f} ms (medians over rounds)")
print(f"ratio: {statistics.median(ratios):.2f} (rounds {min(ratios):.2f}-{max(ratios):.2f})   (goal <= 0.65)")
print(f"ratio of CPU time (user + system, means): {statistics.median(cpu):.2f}")
PY
