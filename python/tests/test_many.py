# analyze_many: many inputs on worker threads, results in input order,
# failures yielded as exceptions, and no thread left behind.
import gc
import os
import struct
import time

import pytest

import morvane


def _threads():
    return len(os.listdir("/proc/self/task"))


def test_failures_are_yielded_in_place_and_the_run_goes_on(sample_pe, tmp_path, program_json_lines, pe_corpus):
    empty = tmp_path / "empty"
    empty.write_bytes(b"")
    inputs = [pe_corpus[0], str(tmp_path / "missing"), pe_corpus[1], str(empty), str(tmp_path), pe_corpus[2]]
    results = list(morvane.analyze_many(inputs, workers=3))
    assert len(results) == len(inputs)
    assert [r.to_json() for r in (results[0], results[2], results[5])] == program_json_lines[:3]
    assert isinstance(results[1], FileNotFoundError) and results[1].filename == inputs[1]
    assert isinstance(results[3], ValueError)
    assert isinstance(results[4], IsADirectoryError) and results[4].errno == 21


@pytest.mark.parametrize("workers,json", [(1, True), (2, False), (7, True)])
def test_input_order_whatever_the_workers(pe_corpus, program_json_lines, workers, json):
    # Big and small files mixed, so workers finish out of order; the JSON
    # lines made on the workers or, without json, by to_json().
    order = list(range(0, 120, 2)) + list(range(119, 0, -2))
    inputs = [pe_corpus[i] for i in order]
    got = [a.to_json() for a in morvane.analyze_many(inputs, workers=workers, sha256=True, json=json)]
    assert got == [program_json_lines[i] for i in order]


def test_no_inputs_and_bad_arguments():
    assert list(morvane.analyze_many([])) == []
    assert list(morvane.analyze_many(iter([]))) == []
    with pytest.raises(ValueError):
        morvane.analyze_many(["x"], workers=-1)


def test_an_early_break_ends_the_workers(pe_corpus):
    before = _threads()
    seen = 0
    for result in morvane.analyze_many(pe_corpus, workers=4):
        seen += 1
        # The workers are running (ahead of this loop, waiting for it).
        assert _threads() > before
        if seen == 3:
            break
    gc.collect()
    assert _threads() == before


def test_closing_the_iterator_ends_the_workers(pe_corpus):
    before = _threads()
    results = morvane.analyze_many(pe_corpus, workers=2)
    next(results)
    assert _threads() > before
    results.close()
    assert _threads() == before
    # Dropped half-way without closing: the same when it is collected.
    results = morvane.analyze_many(pe_corpus, workers=2)
    next(results)
    del results
    gc.collect()
    assert _threads() == before


def _many_imports(functions, length):
    """A PE32+ file whose one section (RVA 0x1000 at file offset 0x400)
    holds an import directory of one library with `functions` distinct
    names of `length` bytes: an analysis of several MiB from a small file."""
    names_at = 0x1000 + 40 + 8 * (functions + 1)
    thunks, names = b"", b""
    for f in range(functions):
        thunks += struct.pack("<Q", names_at + len(names))
        names += b"\0\0" + (b"%08d" % f).ljust(length, b"n") + b"\0"
    dll_at = names_at + len(names)
    data = (struct.pack("<5I", 0x1000 + 40, 0, 0, dll_at, 0) + bytes(20) + thunks + bytes(8) + names
            + b"many.dll\0")
    data += bytes(-len(data) % 0x200)
    optional = bytearray(0xF0)
    struct.pack_into("<H", optional, 0, 0x20B)
    struct.pack_into("<II", optional, 32, 0x1000, 0x200)
    struct.pack_into("<III", optional, 108, 16, 0, 0)
    struct.pack_into("<II", optional, 120, 0x1000, 40)  # the import directory
    header = bytearray(0x400)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x80)
    header[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", header, 0x84, 0x8664, 1, 0, 0, 0, 0xF0, 0x22)
    header[0x98:0x98 + 0xF0] = optional
    struct.pack_into("<8sIIII12xI", header, 0x188, b".idata", len(data), 0x1000, len(data), 0x400, 0x40000040)
    return bytes(header) + data


def _resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.parametrize("json", [True, False])
def test_what_waits_to_be_taken_stays_within_the_bound(tmp_path, json):
    # Each analysis holds about 5 MiB of import names (and its JSON line
    # as much again), from a file of 4 MiB. While the loop holds on to the
    # first, the workers run ahead only until what waits fills 64 MiB (and
    # the few inputs a worker may always take): the 60 inputs' analyses
    # would take some 300 to 600 MiB.
    path = tmp_path / "many-imports.exe"
    path.write_bytes(_many_imports(16000, 250))
    first = morvane.analyze(path)
    assert sum(len(f) for i in first.imports for f in i.functions) == 16000 * 250
    baseline = _resident_bytes()
    results = morvane.analyze_many([path] * 60, workers=2, json=json)
    next(results)
    # Until the workers have stopped, waiting for the loop.
    sizes = [_resident_bytes()]
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        time.sleep(0.5)
        sizes.append(_resident_bytes())
        if len(sizes) >= 4 and max(sizes[-4:]) - min(sizes[-4:]) < (2 << 20):
            break
    grown = max(sizes) - baseline
    assert grown < 150 << 20, f"{grown >> 20} MiB held by analyses waiting"
    rest = [r.imphash for r in results]
    assert rest == [first.imphash] * 59
