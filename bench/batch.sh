#!/usr/bin/env bash
# Batch use, one process per file against one process for all files, on
# the same corpus of small PE files:
#   JSON: one process per file with xargs -P "$(nproc)" (`-n -s out/F.json F`)
#         against `morvane -n -j FILE... > all.jsonl`;
#   images: one process per file with xargs -P "$(nproc)" (`-n -s out/F.png F`)
#         against `morvane -n -s 'out/{name}.png' FILE...`.
# Prints the files per second of each, their ratio, and the peak memory
# (maximum resident set size, from /usr/bin/time -v) of the one-process
# runs. Each xargs variant starts the program itself (xargs -I), no shell.
#
# The corpus: the PE files (at most 256 KiB) of Debian's Wine packages when
# at least 200 are installed, otherwise 300 PE files made here by
# morvane_bench_make_pe. No internet is needed.
#
# Usage: bench/batch.sh [BUILD_DIR] [FORMAT]   (defaults build-bench, png)
# Environment: ROUNDS (default 3), CORPUS (a folder of PE files to use
# instead; its files are taken by name, without subfolders).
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
[[ -x /usr/bin/time ]] || { echo "$0: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }
jobs=$(nproc)
cd "$corpus"
# The inputs by name, as one process per file and the one-process run see
# them; xargs hands the one-process run all of them at once (or, for a list
# longer than a command line holds, in as few runs as it takes).
find . -maxdepth 1 -type f -printf '%P\0' | sort -z >"$work/names"

# run_timed NAME COMMAND...: runs COMMAND with a fresh output folder and
# appends "NAME seconds max_rss_kib outputs" to $work/results.
run_timed() {
  local name=$1
  shift
  rm -rf "$work/out"
  mkdir "$work/out"
  local start end wall rss outputs
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time" "$@" >"$work/out.jsonl" 2>"$work/err" || true
  end=$(date +%s.%N)
  # GNU time gives the wall time in hundredths: too coarse for a run of
  # 50 ms.
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN {print e - s}')
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  outputs=$(($(ls "$work/out" | wc -l) + $(wc -l <"$work/out.jsonl")))
  echo "$name $wall $rss $outputs" >>"$work/results"
}

: >"$work/results"
for round in $(seq "$rounds"); do
  run_timed json-per-file sh -c 'xargs -0 -P "$1" -I{} "$2" -n -s "$3/{}.json" {} <"$4"' _ \
    "$jobs" "$morvane" "$work/out" "$work/names"
  run_timed json-one-run sh -c 'xargs -0 "$1" -n -j <"$2"' _ "$morvane" "$work/names"
  run_timed "$format-per-file" sh -c 'xargs -0 -P "$1" -I{} "$2" -n -s "$3/{}.$5" {} <"$4"' _ \
    "$jobs" "$morvane" "$work/out" "$work/names" "$format"
  run_timed "$format-one-run" sh -c 'xargs -0 "$1" -n -s "$3/{name}.$4" <"$2"' _ \
    "$morvane" "$work/names" "$work/out" "$format"
done
echo "rounds: $rounds; xargs -P $jobs for one process per file"
python3 - "$work/results" "$files" "$format" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
files, fmt = int(sys.argv[2]), sys.argv[3]
runs = {}
for name, wall, rss, outputs in rows:
    runs.setdefault(name, []).append((float(wall), int(rss), int(outputs)))
print(f"\n{'command':<16} {'files/s (median)':>17} {'range':>13} {'peak RSS':>10} {'outputs':>8}")
for name, r in runs.items():
    rates = [files / w for w, _, _ in r]
    print(f"{name:<16} {statistics.median(rates):17.0f} {min(rates):6.0f}-{max(rates):<6.0f} "
          f"{max(x for _, x, _ in r) / 1024:8.1f}MB {r[-1][2]:8d}")
for kind in ("json", fmt):
    one = statistics.median(files / w for w, _, _ in runs[f"{kind}-one-run"])
    per = statistics.median(files / w for w, _, _ in runs[f"{kind}-per-file"])
    print(f"{kind}: one run / one process per file = {one / per:.2f}x")
PY
