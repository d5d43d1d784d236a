#!/usr/bin/env bash
# The PE fields of the data export against pefile: `morvane -n -j` over
# every PE file of the installed Wine packages (every field of the data
# export, every histogram) against bench/pe_imports.py, which has pefile
# read the imports and compute the import hash alone, one process each for
# the whole corpus. Prints hyperfine's medians and their ratio, and the
# ratio of their CPU time (user + system), which a loaded machine disturbs
# less than the wall time.
#
# Usage: bench/pe_triage.sh [BUILD_DIR]   (default build-bench)
# Environment: ROUNDS (default 3).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need_hyperfine
build=$(realpath -m "${1:-$here/build-bench}")
rounds=${ROUNDS:-3}
bench_build "$build" morvane
[[ -x /usr/bin/python3 ]] && /usr/bin/python3 -c 'import pefile' 2>/dev/null ||
  { echo "$0: Debian's python3-pefile is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-pe-triage.XXXXXX")
trap 'rm -rf "$work"' EXIT
files=()
for dir in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/x86_64-linux-gnu/wine/i386-windows \
           /usr/lib/i386-linux-gnu/wine/i386-windows; do
  [[ -d $dir ]] || continue
  while IFS= read -r -d '' f; do
    [[ $(head -c 2 "$f") == MZ ]] && files+=("$f")
  done < <(find "$dir" -maxdepth 1 -type f -print0 | sort -z)
done
((${#files[@]} > 0)) || { echo "$0: no Wine PE files found (Debian package wine64)" >&2; exit 1; }
printf '%s\0' "${files[@]}" > "$work/list"
bytes=$(cat "${files[@]}" | wc -c)
echo "corpus: ${#files[@]} PE files of the installed Wine packages, $((bytes / 1048576)) MiB"
bench_machine

cat > "$work/morvane.sh" <<SH
xargs -0 -a "$work/list" "$build/morvane" -n -j > /dev/null
SH
cat > "$work/pefile.sh" <<SH
xargs -0 -a "$work/list" /usr/bin/python3 "$here/bench/pe_imports.py" > /dev/null
SH
# Warm the page cache and check that both run.
sh "$work/morvane.sh"
sh "$work/pefile.sh"
bench_rounds "$rounds" "$work/round" --warmup 1 --runs 5 \
  -n "morvane -n -j (all fields)" "sh $work/morvane.sh" \
  -n "pefile imports + imphash" "sh $work/pefile.sh"
bench_round_table "$work"/round.*.json
python3 - "$work"/round.*.json <<'PY'
import json, statistics, sys
rounds = [json.load(open(f))["results"] for f in sys.argv[1:]]
cpu = [[r[i]["user"] + r[i]["system"] for i in range(len(r))] for r in rounds]
ratios = [c[1] / c[0] for c in cpu]
print(f"\nCPU (user + system): morvane {statistics.median(c[0] for c in cpu):.2f} s, "
      f"pefile {statistics.median(c[1] for c in cpu):.2f} s, ratio {statistics.median(ratios):.2f} "
      f"({min(ratios):.2f}-{max(ratios):.2f})")
print(f"load at the end: {open('/proc/loadavg').read().split()[:3]}")
PY
