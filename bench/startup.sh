#!/usr/bin/env bash
# Start-up cost of a headless run: hyperfine's median of many runs of
#   morvane -n -s out.bmp small.bin
# with the viewer built (the module lies next to the program, but a headless
# run must never load it or Qt) against a build without the viewer, which
# is what the program was before the viewer existed. For scale it also times
# a run that does load the module and Qt (and then finds no platform plugin).
#
# Usage: bench/startup.sh [VIEWER_BUILD_DIR] [NO_VIEWER_BUILD_DIR]
#   defaults: build-startup-viewer and build-startup-noviewer, configured
#   (Release, no tests) and built here when they have no morvane yet.
# Environment: RUNS (default 300), WARMUP (default 30).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
with_viewer=${1:-$here/build-startup-viewer}
without_viewer=${2:-$here/build-startup-noviewer}
runs=${RUNS:-300}
warmup=${WARMUP:-30}

command -v hyperfine >/dev/null || { echo "startup.sh: hyperfine is needed (Debian package hyperfine)" >&2; exit 1; }

build() {  # build BUILD_DIR VIEWER(ON|OFF)
  if [[ ! -f $1/build.ninja ]]; then
    cmake -S "$here" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_TESTS=OFF \
      -DMORVANE_BUILD_BENCH=OFF -DMORVANE_BUILD_VIEWER="$2" >/dev/null
  fi
  ninja -C "$1" -j2 morvane >/dev/null
}
build "$with_viewer" ON
build "$without_viewer" OFF
[[ -f $with_viewer/libmorvane_viewer_module.so ]] || { echo "startup.sh: $with_viewer has no viewer module" >&2; exit 1; }
[[ ! -f $without_viewer/libmorvane_viewer_module.so ]] || { echo "startup.sh: $without_viewer has a viewer module" >&2; exit 1; }

work=$(mktemp -d /tmp/morvane-startup.XXXXXX)
trap 'rm -rf "$work"' EXIT
head -c 4096 /dev/urandom >"$work/small.bin"
cd "$work"

for b in "$with_viewer" "$without_viewer"; do
  if ldd "$b/morvane" | grep -q libQt; then echo "startup.sh: $b/morvane links Qt" >&2; exit 1; fi
done

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
echo "hyperfine: $runs runs after $warmup warm-up runs, no shell"
hyperfine -N --style basic --warmup "$warmup" --runs "$runs" --export-json "$work/t.json" \
  -n "headless, viewer built" "$with_viewer/morvane -n -s out.bmp small.bin" \
  -n "headless, no viewer" "$without_viewer/morvane -n -s out.bmp small.bin"
# A run that wants a window: loads the module and Qt, then ends with exit
# code 1 because the platform plugin does not exist.
QT_QPA_PLATFORM=nosuchplugin hyperfine -N --style basic --warmup 5 --runs 50 -i --export-json "$work/q.json" \
  -n "module and Qt loaded" "$with_viewer/morvane small.bin" >/dev/null 2>&1

python3 - "$work/t.json" "$work/q.json" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))["results"] + json.load(open(sys.argv[2]))["results"]
print()
print(f"{'command':28} {'median':>10} {'mean':>10} {'stddev':>10}")
for r in rows:
    print(f"{r['command']:28} {r['median']*1e3:8.2f}ms {r['mean']*1e3:8.2f}ms {r['stddev']*1e3:8.2f}ms")
base = rows[1]["median"]
print(f"\nheadless with viewer / without viewer (medians): {rows[0]['median'] / base:.3f}")
print(f"loading the module and Qt costs {(rows[2]['median'] - base) * 1e3:.1f} ms more than a headless run")
PY
