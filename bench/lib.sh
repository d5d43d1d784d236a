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

# bench_medians JSON: "median_ms mean_ms user_ms system_ms command" per command.
bench_medians() {
  python3 - "$1" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"{r['median']*1e3:.3f} {r['mean']*1e3:.3f} {r['user']*1e3:.3f} {r['system']*1e3:.3f} {r['command']}")
PY
}

# bench_field JSON INDEX KEY: one number of one command (seconds), e.g. median.
bench_field() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])][sys.argv[3]])' "$@"
}
