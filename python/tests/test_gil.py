# The counting runs with the GIL released: Python threads analyse side by
# side.
import sys
import threading
import time

import numpy as np

import morvane


def test_two_threads_count_at_the_same_time(tmp_path):
    # With a switch interval far longer than the test, a thread that held
    # the GIL while counting would keep the other one from even starting
    # its call until it returned: the two calls could not overlap. They
    # overlap only when the GIL is released around the counting.
    path = tmp_path / "large.bin"
    np.random.default_rng(1).integers(0, 256, size=256 << 20, dtype=np.uint8).tofile(path)
    spans = {}
    barrier = threading.Barrier(2)

    def count(key):
        barrier.wait()
        start = time.monotonic()
        morvane.analyze(path, sha256=False)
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
