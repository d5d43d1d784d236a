#!/usr/bin/env bash
# Two Release builds of morvane side by side on the same inputs, for a
# change that must cost nothing: each workload runs on build A and build B
# in the same hyperfine session, and several short rounds interleave them,
# so load that drifts on a shared machine falls on both alike. Reports per
# workload and build the median over rounds of the mean CPU time (user +
# system, which other processes' load disturbs far less than wall time) and
# of the median wall time, and B's CPU time over A's (median, lowest and
# highest round).
#
# Workloads: one small PE exported as BMP and as PNG (the per-file cost:
# start-up, counting, drawing, encoding), a save path in no known format, a
# large file of random bytes and one of zeros counted and exported as BMP,
# the same random file's JSON export (digest and entropy profile), and a
# run over a corpus of small PE files as JSON lines and as PNG files. When
# both builds have the counting benchmark, it runs too (in-cache kernels,
# several interleaved repetitions).
#
# Usage: bench/compare_builds.sh BUILD_A BUILD_B   (each a configured build
# folder; morvane, morvane_bench_make_pe and morvane_bench_count are built
# in it when missing)
# Environment: ROUNDS (default 5), SIZE_MIB (default 256), RUNS (runs per
# workload and round, default 10; the large files use a third of them),
# PARTS (default "program count": the whole-program workloads, the
# counting benchmark).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_need_hyperfine
(($# == 2)) || { echo "usage: $0 BUILD_A BUILD_B" >&2; exit 2; }
a=$(realpath "$1")
b=$(realpath "$2")
rounds=${ROUNDS:-5}
size_mib=${SIZE_MIB:-256}
runs=${RUNS:-10}
big_runs=$(((runs + 2) / 3))
parts=" ${PARTS:-program count} "
for build in "$a" "$b"; do
  ninja -C "$build" -j2 morvane bench/morvane_bench_make_pe bench/morvane_bench_count >/dev/null
done

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/out" "$work/corpus"
"$a/bench/morvane_bench_make_pe" "$work/small.exe"
"$a/bench/morvane_bench_make_pe" --corpus "$work/corpus" 300 >/dev/null
head -c $((size_mib << 20)) /dev/urandom >"$work/random.bin"
head -c $((size_mib << 20)) /dev/zero >"$work/zeros.bin"
cat "$work/random.bin" "$work/zeros.bin" "$work/corpus"/* >/dev/null

bench_machine
echo "A: $a"
echo "B: $b"
echo "inputs: small PE $(stat -c %s "$work/small.exe") bytes; ${size_mib} MiB random and zeros;" \
  "corpus of $(ls "$work/corpus" | wc -l) PE files made by morvane_bench_make_pe"
echo "rounds: $rounds; runs per round: $runs ($big_runs for the large files)"

cd "$work"
# workload NAME RUNS ARGS: one hyperfine session per round, A then B.
workload() {
  local name=$1 n=$2 args=$3
  for ((r = 1; r <= rounds; ++r)); do
    hyperfine -N --warmup 1 --runs "$n" -i --export-json "$work/$name.$r.json" \
      -n A "$a/morvane $args" -n B "$b/morvane $args" >/dev/null 2>&1 ||
      hyperfine --warmup 1 --runs "$n" -i --export-json "$work/$name.$r.json" \
        -n A "$a/morvane $args >/dev/null" -n B "$b/morvane $args >/dev/null" >/dev/null 2>&1
  done
  python3 - "$name" "$work/$name".*.json <<'PY'
import json, statistics, sys
name = sys.argv[1]
rounds = [json.load(open(f))["results"] for f in sys.argv[2:]]
cpu = [[(r[i]["user"] + r[i]["system"]) * 1e3 for r in rounds] for i in range(2)]
wall = [[r[i]["median"] * 1e3 for r in rounds] for i in range(2)]
ratios = [b / a for a, b in zip(cpu[0], cpu[1])]
print(f"{name:<22} A {statistics.median(cpu[0]):9.2f} ms CPU {statistics.median(wall[0]):9.2f} ms wall | "
      f"B {statistics.median(cpu[1]):9.2f} ms CPU {statistics.median(wall[1]):9.2f} ms wall | "
      f"B/A CPU {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})")
PY
}

if [[ " $parts " == *" program "* ]]; then
echo
workload small-bmp "$runs" "-n -s out/o.bmp small.exe"
workload small-png "$runs" "-n -s out/o.png small.exe"
workload unsupported "$runs" "-n -s out/o.gif small.exe"
workload random-bmp "$big_runs" "-n -s out/o.bmp random.bin"
workload zeros-bmp "$big_runs" "-n -s out/o.bmp zeros.bin"
workload random-json "$big_runs" "-n -s out/o.json random.bin"
# The corpus by name, in one argument list (300 short names fit).
names=$(cd corpus && ls | sed 's|^|corpus/|' | tr '\n' ' ')
workload corpus-jsonl "$big_runs" "-n -j -s out/{name}.json $names"
workload corpus-png "$big_runs" "-n -s out/{name}.png $names"
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

[[ " $parts " == *" count "* ]] || exit 0
echo
echo "counting benchmark BM_CountBytes (the kernel the program uses; in cache, bytes per second, median of"
echo "$rounds interleaved repetitions):"
for ((r = 1; r <= rounds; ++r)); do
  for side in A B; do
    build=$a
    [[ $side == B ]] && build=$b
    "$build/bench/morvane_bench_count" --benchmark_filter='^BM_CountBytes/' --benchmark_format=json \
      --benchmark_min_time=0.2 >"$work/count.$side.$r.json" 2>/dev/null
  done
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
def load(side):
    speeds = {}
    for r in range(1, rounds + 1):
        for bm in json.load(open(f"{work}/count.{side}.{r}.json"))["benchmarks"]:
            if bm.get("error_occurred") or not bm.get("bytes_per_second"):
                continue
            speeds.setdefault(bm["name"], []).append(bm["bytes_per_second"] / 1e9)
    return speeds
a, b = load("A"), load("B")
for name in a:
    if name not in b:
        continue
    ma, mb = statistics.median(a[name]), statistics.median(b[name])
    ratios = [y / x for x, y in zip(a[name], b[name])]
    print(f"{name:<40} A {ma:7.2f} GB/s  B {mb:7.2f} GB/s  B/A {mb / ma:.3f} "
          f"({min(ratios):.3f}-{max(ratios):.3f})")
PY
