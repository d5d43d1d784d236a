#!/usr/bin/env bash
# Peak memory of one run over many inputs when the first input is slow:
# everything the later inputs give waits behind it, and the run's memory
# bound for waiting outcomes is what keeps that in check.
#
# The slow input is a PE file whose 98 sections all cover the same bytes,
# so the program counts it 98 times (SLOW_MIB MiB of file, default 64); the
# others are N small PE files made by morvane_bench_make_pe (default 4000).
# For -j (JSON lines), and for PNG and BMP images written through a
# {name} pattern, the run is made once with the slow input first and once
# without it, and its peak memory (maximum resident set size, from
# /usr/bin/time -v) and wall time are printed.
#
# Usage: bench/slow_input_memory.sh [BUILD_DIR]   (default build-bench)
# Environment: MORVANE (a program to measure instead of BUILD_DIR's, for
# a comparison with another build), N, SLOW_MIB, KINDS (default
# "json png bmp").
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(realpath -m "${1:-$here/build-bench}")
count=${N:-4000}
slow_mib=${SLOW_MIB:-64}
bench_build "$build" morvane morvane_bench_make_pe
morvane=${MORVANE:-$build/morvane}
[[ -x /usr/bin/time ]] || { echo "$0: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-slow.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/out"
"$build/bench/morvane_bench_make_pe" --corpus "$work/corpus/" "$count"
python3 - "$work/slow.exe" "$slow_mib" <<'PY'
import random, struct, sys
path, mib = sys.argv[1], int(sys.argv[2])
size, data = mib << 20, 0x1000
head = bytearray(data)
head[0:2] = b"MZ"
struct.pack_into("<i", head, 60, 0x80)
head[0x80:0x84] = b"PE\0\0"
struct.pack_into("<HH", head, 0x84, 0x8664, 98)  # Machine, NumberOfSections
struct.pack_into("<H", head, 0x94, 0)            # SizeOfOptionalHeader
for i in range(98):                             # every section: the same bytes
    at = 0x98 + 40 * i
    head[at:at + 8] = b"s%02d" % i + b"\0" * 5
    struct.pack_into("<II", head, at + 16, size - data, data)
block = random.Random(1).randbytes(1 << 20)
with open(path, "wb") as f:
    f.write(head)
    left = size - data
    while left > 0:
        f.write(block[:min(left, len(block))])
        left -= min(left, len(block))
PY
cat "$work/slow.exe" "$work/corpus"/* >/dev/null
cd "$work"
ls corpus | sed 's|^|corpus/|' >names

bench_machine
echo "program: $morvane"
echo "inputs: $count PE files of $(du -sk corpus | cut -f1) KiB in all; slow input: $slow_mib MiB counted 98 times"
printf '\n%-6s %-12s %10s %9s %8s\n' kind first "peak RSS" seconds outputs
# measure KIND FIRST ARGS...: one run with FIRST (a file, or "-" for none)
# before the small inputs.
measure() {
  local kind=$1 first=$2
  shift 2
  local inputs=()
  [[ $first == - ]] || inputs+=("$first")
  mapfile -t -O "${#inputs[@]}" inputs <names
  rm -rf out && mkdir out
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o time.txt "$morvane" "$@" "${inputs[@]}" >out.jsonl 2>err.txt || true
  end=$(date +%s.%N)
  local rss outputs
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
  outputs=$(($(ls out | wc -l) + $(wc -l <out.jsonl)))
  printf '%-6s %-12s %8.1fMB %9.2f %8d\n' "$kind" "${first/#-/none}" "$(echo "$rss / 1024" | bc -l)" \
    "$(echo "$end - $start" | bc -l)" "$outputs"
}
for kind in ${KINDS:-json png bmp}; do
  case $kind in
    json) args=(-n -j) ;;
    *) args=(-n -s "out/{name}.$kind") ;;
  esac
  measure "$kind" - "${args[@]}"
  measure "$kind" slow.exe "${args[@]}"
done
