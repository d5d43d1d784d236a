#!/usr/bin/env bash
# Batch use: exports every file of a corpus of small PE files to PNG with one
# process per file, as the README shows:
#   find CORPUS -type f -print0 | xargs -0 -P "$(nproc)" -n 1 sh -c '...'
# and prints files per second and the CPU time per file.
#
# The corpus: the PE files (at most 256 KiB) of Debian's Wine packages when
# at least 200 are installed, otherwise 300 PE files made here by
# morvane_bench_make_pe. No internet is needed.
#
# Usage: bench/batch.sh [BUILD_DIR] [FORMAT]   (defaults build-bench, png)
# Environment: ROUNDS (default 3), CORPUS (a folder of PE files to use instead).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$here/build-bench}")
format=${2:-png}
rounds=${ROUNDS:-3}
bench_build "$build" morvane morvane_bench_make_pe

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus=${CORPUS:-}
if [[ -z $corpus ]]; then
  mkdir "$work/corpus"
  for dir in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/x86_64-linux-gnu/wine/i386-windows \
             /usr/lib/i386-linux-gnu/wine/i386-windows /usr/x86_64-w64-mingw32/bin /usr/lib/gcc/x86_64-w64-mingw32; do
    [[ -d $dir ]] || continue
    find "$dir" -type f \( -name '*.dll' -o -name '*.exe' -o -name '*.drv' -o -name '*.sys' \) -size -256k \
      -exec sh -c 'head -c 2 "$1" | grep -q MZ && cp "$1" "$2/$(echo "$1" | tr / _)"' _ {} "$work/corpus" \;
  done
  if (($(ls "$work/corpus" | wc -l) >= 200)); then
    source_name="PE files of the installed Wine packages (at most 256 KiB each)"
  else
    rm -rf "$work/corpus"/*
    "$build/bench/morvane_bench_make_pe" --corpus "$work/corpus" 300
    source_name="PE files made by morvane_bench_make_pe"
  fi
  corpus=$work/corpus
else
  source_name=$corpus
fi
files=$(find "$corpus" -type f | wc -l)
bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

bench_machine
echo "corpus: $files files, $((bytes / 1024)) KiB in all: $source_name"
cat "$corpus"/* >/dev/null
morvane=$build/morvane
# CPU time of this shell's children in seconds, from `times` (run in this
# shell, not in a subshell, which would see only its own children).
children_cpu() { tail -1 "$1" | tr 'ms' '  ' | awk '{print $1 * 60 + $2 + $3 * 60 + $4}'; }
times >"$work/times"
cpu_before=$(children_cpu "$work/times")
for round in $(seq "$rounds"); do
  rm -rf "$work/out"
  mkdir "$work/out"
  start=$(date +%s.%N)
  # Each input's images are named after it, in one output folder.
  find "$corpus" -type f -print0 |
    xargs -0 -P "$(nproc)" -n 1 sh -c '"$0" -n -s "$1/$(basename "$3").$2" "$3"' "$morvane" "$work/out" "$format" \
      >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  written=$(ls "$work/out" | wc -l)
  awk -v s="$start" -v e="$end" -v f="$files" -v w="$written" -v r="$round" \
    'BEGIN {printf "round %d: %.2f s, %.0f files/s, %d images written\n", r, e - s, f / (e - s), w}'
done
times >"$work/times"
cpu_after=$(children_cpu "$work/times")
awk -v a="$cpu_before" -v b="$cpu_after" -v f="$files" -v r="$rounds" \
  'BEGIN {printf "CPU time per file (user + system; sh, find and xargs included): %.1f ms\n", (b - a) * 1000 / (f * r)}'
