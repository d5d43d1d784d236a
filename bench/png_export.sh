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
# Environment: RUNS (default 200), WARMUP (default 20).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$here/build-bench}")
runs=${RUNS:-200}
warmup=${WARMUP:-20}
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
hyperfine -N --style none --warmup "$warmup" --runs "$runs" --export-json "$work/t.json" \
  --prepare "find $work/out -mindepth 1 -delete" \
  -n "morvane -n -s out.bmp" "$build/morvane -n -s out/out.bmp small.exe" \
  -n "morvane -n -s out.png" "$build/morvane -n -s out/out.png small.exe" \
  -n "deflate 5 images" "$build/bench/morvane_bench_deflate_images $bmps" \
  -n "read 5 images" "$build/bench/morvane_bench_deflate_images --no-deflate $bmps" >/dev/null 2>&1

printf '\n%-24s %10s %10s %10s %10s\n' command median mean user system
bench_medians "$work/t.json" |
  awk '{name = $5; for (i = 6; i <= NF; ++i) name = name " " $i; printf "%-24s %8.2fms %8.2fms %8.2fms %8.2fms\n", name, $1, $2, $3, $4}'
bench_medians "$work/t.json" | awk '
  {m[NR] = $1; cpu[NR] = $3 + $4}
  END {
    printf "\nPNG over BMP %.2f ms, deflating one after another %.2f ms\n", m[2] - m[1], m[3] - m[4]
    printf "ratio (medians): %.2f   (goal <= 0.65)\n", (m[2] - m[1]) / (m[3] - m[4])
    printf "ratio of CPU time (user + system, means): %.2f\n", (cpu[2] - cpu[1]) / (cpu[3] - cpu[4])
  }'
