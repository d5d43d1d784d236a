# analyze_many: many inputs on worker threads, results in input order,
# failures yielded as exceptions, and no thread left behind.
import gc
import os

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


@pytest.mark.parametrize("workers", [1, 2, 7])
def test_input_order_whatever_the_workers(pe_corpus, program_json_lines, workers):
    # Big and small files mixed, so workers finish out of order.
    order = list(range(0, 120, 2)) + list(range(119, 0, -2))
    inputs = [pe_corpus[i] for i in order]
    got = [a.to_json() for a in morvane.analyze_many(inputs, workers=workers, sha256=True)]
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
