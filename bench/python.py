"""The Python module against the program and against the usual alternative,
on the same corpus of real PE files in the same run:

  program        morvane -n -j FILE... > /dev/null
  many+json      morvane.analyze_many(files), to_json() of each
  many           morvane.analyze_many(files, json=False), the counts matrix
                 of each (numpy imported)
  pefile         bench/pefile_baseline.py: pefile + numpy + hashlib, the
                 histograms' data per file (analyze())
  pefile-all     the same script computing everything the JSON line holds
                 (analyze_all(): imports and imphash, exports, overlay,
                 entropy profile, byte-entropy histogram, ...)

Each runs in a process of its own, ROUNDS times in turn (the order rotates
from round to round); printed are the median files per second over the
rounds, from the process's start to its end (for the Python runs: the
interpreter's start and the imports included) and, for the Python runs,
of the loop alone; the median CPU time (user + system) of each process,
which the load of other processes on the machine disturbs less than the
wall time; the peak memory (maximum resident set size) of each process;
and the ratios the goals are about.

Usage: /usr/bin/python3 bench/python.py BUILD_DIR [--corpus DIR] [--max-size BYTES]
(bench/python.sh builds BUILD_DIR and runs this on two corpora.)
"""

# The child runs import only what a user's script would; the rest is
# imported by main().
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINE = ["/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/x86_64-linux-gnu/wine/i386-windows",
        "/usr/lib/i386-linux-gnu/wine/i386-windows"]


def corpus(folders, max_size):
    import glob

    files = []
    for folder in folders:
        for path in sorted(glob.glob(os.path.join(folder, "*"))):
            if not os.path.isfile(path) or (max_size and os.path.getsize(path) > max_size):
                continue
            with open(path, "rb") as f:
                if f.read(2) == b"MZ":
                    files.append(path)
    return files


def child(variant, list_file):
    """Runs one variant over the files listed in `list_file`; prints the
    loop's seconds."""
    files = open(list_file, encoding="utf-8").read().split("\n")
    if variant in ("many", "many+json"):
        import morvane

        start = time.perf_counter()
        n = 0
        if variant == "many+json":
            for result in morvane.analyze_many(files):
                result.to_json()
                n += 1
        else:
            # Only the counts: no JSON lines made.
            for result in morvane.analyze_many(files, json=False):
                result.counts
                n += 1
    else:
        sys.path.insert(0, HERE)
        import pefile_baseline

        work = pefile_baseline.analyze_all if variant == "pefile-all" else pefile_baseline.analyze
        start = time.perf_counter()
        n = 0
        for path in files:
            work(path)
            n += 1
    elapsed = time.perf_counter() - start
    assert n == len(files)
    print(elapsed)


def run(command, env=None):
    """(wall seconds, loop seconds or None, peak RSS in MiB, CPU seconds)
    of `command`."""
    import subprocess

    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{command[:3]} failed with {process.returncode}")
    return wall, out, usage.ru_maxrss / 1024, usage.ru_utime + usage.ru_stime


def main():
    if sys.argv[2:3] == ["--child"]:
        child(*sys.argv[3:5])
        return
    import argparse
    import statistics

    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--corpus", action="append")
    parser.add_argument("--max-size", type=int, default=0)
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("ROUNDS", "3")))
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    program = os.path.join(build, "morvane")
    files = corpus(args.corpus or [d for d in WINE if os.path.isdir(d)], args.max_size)
    if len(files) < 100:
        raise SystemExit("fewer than 100 PE files: install wine64 or give --corpus")
    total = sum(os.path.getsize(f) for f in files)
    list_file = os.path.join(build, "bench-python-files.txt")
    with open(list_file, "w", encoding="utf-8") as f:
        f.write("\n".join(files))
    for path in files:  # into the page cache
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    commands = {
        "program": [program, "-n", "-j", *files],
        "many+json": [sys.executable, __file__, build, "--child", "many+json", list_file],
        "many": [sys.executable, __file__, build, "--child", "many", list_file],
        "pefile": [sys.executable, __file__, build, "--child", "pefile", list_file],
        "pefile-all": [sys.executable, __file__, build, "--child", "pefile-all", list_file],
    }
    names = list(commands)
    walls = {n: [] for n in names}
    loops = {n: [] for n in names}
    peaks = {n: [] for n in names}
    cpus = {n: [] for n in names}
    for r in range(args.rounds):
        for name in names[r % len(names):] + names[: r % len(names)]:
            wall, out, peak, cpu = run(commands[name], env)
            walls[name].append(wall)
            cpus[name].append(cpu)
            peaks[name].append(peak)
            if name != "program":
                loops[name].append(float(out))

    print(f"corpus: {len(files)} PE files, {total / 2**20:.1f} MiB"
          + (f" (each at most {args.max_size // 1024} KiB)" if args.max_size else ""))
    print(f"CPU: {os.cpu_count()} cores; rounds: {args.rounds}; load at the end: {os.getloadavg()[0]:.1f}")
    print(f"{'run':<11} {'files/s':>10} {'loop files/s':>13} {'CPU s':>7} {'files/CPU s':>12} {'peak MiB':>9}")
    rate = {}
    for name in names:
        rate[name] = len(files) / statistics.median(walls[name])
        loop = f"{len(files) / statistics.median(loops[name]):13.0f}" if loops[name] else f"{'':>13}"
        cpu = statistics.median(cpus[name])
        print(f"{name:<11} {rate[name]:10.0f} {loop} {cpu:7.2f} {len(files) / cpu:12.0f} {max(peaks[name]):9.1f}")
    print(f"many+json / program: {rate['many+json'] / rate['program']:.2f}x (goal >= 0.9)")
    print(f"many / program:      {rate['many'] / rate['program']:.2f}x")
    print(f"many+json / pefile-all: {rate['many+json'] / rate['pefile-all']:.2f}x (goal >= 5)")
    print(f"many+json / pefile:  {rate['many+json'] / rate['pefile']:.2f}x (the histograms' data only)")
    cpu_ratio = statistics.median(cpus["program"]) / statistics.median(cpus["many+json"])
    print(f"CPU time, program / many+json: {cpu_ratio:.2f}")


if __name__ == "__main__":
    main()
