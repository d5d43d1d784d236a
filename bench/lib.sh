# Shared by the whole-process benchmarks: the Release build they run and
# hyperfine's medians. Sourced, not run.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_build BUILD_DIR TARGET...: configures BUILD_DIR (Release, no tests)
# when it has no build files yet and builds the targets with at most two jobs.
bench_build() {
  local build=$1
  shift
  if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_TESTS=OFF >/dev/null
  fi
  ninja -C "$build" -j2 "$@" >/dev/null
}

bench_need_hyperfine() {
  command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed (Debian package hyperfine)" >&2; exit 1; }
}

bench_machine() {
  echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# bench_rounds ROUNDS JSON_PREFIX HYPERFINE_ARGS...: runs the same hyperfine
# session ROUNDS times (JSON_PREFIX.1.json, .2.json, ...). Commands run one
# after another within a session, so a machine whose load drifts favours
# some of them; several shorter rounds spread that drift over all commands,
# and the summaries below take the median over the rounds.
bench_rounds() {
  local rounds=$1 prefix=$2
  shift 2
  for ((r = 1; r <= rounds; ++r)); do
    hyperfine --export-json "$prefix.$r.json" "$@" >/dev/null 2>&1
  done
}

# bench_round_table JSON...: per command, the median over rounds of its
# median wall time, its mean user and system time, and its ratio to the
# first command (median over rounds, then the lowest and highest round).
bench_round_table() {
  python3 - "$@" <<'PY'
import json, statistics, sys
rounds = [json.load(open(f))["results"] for f in sys.argv[1:]]
print(f"\n{'command':<24} {'median':>10} {'user':>10} {'system':>10} {'ratio':>8} {'(rounds)':>14}")
for i, first in enumerate(rounds[0]):
    med = [r[i]["median"] * 1e3 for r in rounds]
    ratios = [r[i]["median"] / r[0]["median"] for r in rounds]
    user = statistics.mean(r[i]["user"] for r in rounds) * 1e3
    system = statistics.mean(r[i]["system"] for r in rounds) * 1e3
    print(f"{first['command']:<24} {statistics.median(med):8.2f}ms {user:8.2f}ms {system:8.2f}ms "
          f"{statistics.median(ratios):8.2f} {min(ratios):6.2f}-{max(ratios):.2f}")
PY
}
