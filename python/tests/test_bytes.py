# analyze_bytes: bytes in memory, read where they are, with the GIL
# released.
import mmap
import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import morvane


def _buffers(data, path):
    f = open(path, "rb")
    mapped = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    f.close()
    return {
        "bytes": data,
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "mmap": mapped,
        "numpy uint8": np.frombuffer(data, dtype=np.uint8).copy(),
        "numpy uint32": np.frombuffer(data[: len(data) // 4 * 4], dtype=np.uint32),
    }


def test_every_buffer_type_gives_the_files_analysis(pe_corpus):
    for path in pe_corpus[::40]:
        data = open(path, "rb").read()
        want = morvane.analyze(path).to_json()
        for kind, buffer in _buffers(data, path).items():
            got = morvane.analyze_bytes(buffer, path)
            if kind == "numpy uint32" and len(data) % 4:
                # Its bytes are the file's cut to a multiple of four.
                assert got.size == len(data) // 4 * 4
                continue
            assert got.to_json() == want, (path, kind)


def test_name_types_and_counting_threads(sample_pe):
    data = open(sample_pe, "rb").read()
    want = morvane.analyze(sample_pe).to_json()
    for name in (sample_pe, os.fsencode(sample_pe)):
        for threads in (0, 1, 3):
            assert morvane.analyze_bytes(data, name, threads=threads).to_json() == want
    # A name that is not UTF-8 is shown as the program shows it.
    name = b"/x/caf\xe9.exe"
    assert morvane.analyze_bytes(data, name).file == "café.exe"
    assert morvane.analyze_bytes(data, name, sha256=False).sha256 is None


def test_buffers_it_cannot_take():
    with pytest.raises(ValueError, match="empty"):
        morvane.analyze_bytes(b"", "empty.bin")
    # Bytes with gaps between them are refused by the buffer's own type.
    with pytest.raises(BufferError):
        morvane.analyze_bytes(memoryview(b"abcdefgh")[::2], "strided.bin")
    with pytest.raises(ValueError, match="contiguous"):
        morvane.analyze_bytes(np.arange(100, dtype=np.uint8)[::2], "strided.bin")
    with pytest.raises(TypeError):
        morvane.analyze_bytes("text is not bytes", "x.txt")
    with pytest.raises(ValueError):
        morvane.analyze_bytes(b"abc", "x", threads=-1)


def test_the_buffer_is_not_copied(tmp_path):
    # A 1 GiB file mapped read-only costs no private memory; with the
    # private memory the process may take limited to far less, a copy of
    # it could not be made. The counts show all of it was read.
    path = tmp_path / "sparse.bin"
    with open(path, "wb") as f:
        f.truncate(1 << 30)
        f.seek((1 << 30) - 1)
        f.write(b"\x07")
    code = (
        "import mmap, resource, sys, morvane\n"
        "f = open(sys.argv[1], 'rb')\n"
        "m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)\n"
        "data = int(open('/proc/self/status').read().split('VmData:')[1].split()[0]) * 1024\n"
        "limit = data + (256 << 20)\n"
        "resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))\n"
        "try:\n"
        "    bytearray(1 << 30)\n"
        "    print('the limit does not hold')\n"
        "except MemoryError:\n"
        "    pass\n"
        "a = morvane.analyze_bytes(m, 'sparse.bin', threads=1)\n"
        "print(int(a.counts[0][0]), int(a.counts[0][7]))\n"
    )
    result = subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [str((1 << 30) - 1), "1"]


def test_two_threads_count_at_the_same_time():
    # With a switch interval far longer than the test, a thread that held
    # the GIL while counting would keep the other one from even starting
    # its call until it returned: the two calls could not overlap. They
    # overlap only when the GIL is released around the counting.
    data = np.random.default_rng(1).integers(0, 256, size=256 << 20, dtype=np.uint8)
    spans = {}
    barrier = threading.Barrier(2)

    def count(key):
        barrier.wait()
        start = time.monotonic()
        morvane.analyze_bytes(data, f"{key}.bin", sha256=False, threads=1)
        spans[key] = (start, time.monotonic())

    old = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    try:
        threads = [threading.Thread(target=count, args=(k,)) for k in ("a", "b")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(old)
    (a0, a1), (b0, b1) = spans["a"], spans["b"]
    assert max(a0, b0) < min(a1, b1), spans
