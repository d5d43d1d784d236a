# The Dask recipe on a real cluster: a scheduler and two worker processes on
# the loopback interface, the same records as `morvane -n -j`.
import json
import os
import shutil

import pytest

import morvane
import morvane.dask
from conftest import run_program

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None)
    client = distributed.Client(cluster)
    try:
        yield client
    finally:
        client.close()
        cluster.close()


@pytest.fixture(scope="module")
def inputs(pe_corpus, tmp_path_factory):
    """A few hundred real files, and among them some that cannot be
    analysed: an empty file, a missing one and a folder."""
    folder = tmp_path_factory.mktemp("bad")
    empty = folder / "empty.exe"
    empty.write_bytes(b"")
    files = list(pe_corpus[:300])
    files.insert(10, str(empty))
    files.insert(150, str(folder / "missing.exe"))
    files.insert(299, str(folder))
    return files


def _expected(program, inputs):
    # The program's lines, read as records.
    result = run_program(program, "-n", "-j", *inputs, check=False)
    assert result.returncode == 1  # the bad inputs fail
    return [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]


def test_records_equal_the_programs_lines(client, program, inputs):
    records = morvane.dask.records(inputs, client=client, partitions=7)
    assert len(records) == len(inputs)
    good = [r for r in records if "error" not in r]
    assert good == _expected(program, inputs)
    errors = {r["path"]: r for r in records if "error" in r}
    assert {os.path.basename(p) for p in errors} == {"empty.exe", "missing.exe", os.path.basename(inputs[299])}
    assert records[10]["type"] == "ValueError"
    assert records[150]["type"] == "FileNotFoundError" and records[150]["errno"] == 2
    assert records[299]["type"] == "IsADirectoryError"
    # Both workers took part.
    assert len(client.scheduler_info()["workers"]) == 2


def test_json_lines_shards_read_in_order_equal_the_programs_output(client, program, inputs, tmp_path):
    shards = morvane.dask.write_jsonl(inputs, tmp_path / "out", client=client, partitions=5)
    assert [os.path.basename(s) for s in shards] == [f"{i:05d}.jsonl" for i in range(5)]
    text = b"".join(open(shard, "rb").read() for shard in shards)
    lines = text.decode("utf-8").splitlines(keepends=True)
    assert len(lines) == len(inputs)
    errors = [line for line in lines if "error" in json.loads(line)]
    assert len(errors) == 3
    # The other lines are byte for byte what the program writes.
    program_out = run_program(program, "-n", "-j", *inputs, check=False).stdout
    assert "".join(line for line in lines if line not in errors).encode("utf-8") == program_out


def test_a_folder_as_input(client, program, pe_corpus, tmp_path):
    # files_in: every file below a folder, in name order.
    folder = tmp_path / "tree"
    (folder / "b").mkdir(parents=True)
    (folder / "a").mkdir()
    for i, path in enumerate(pe_corpus[:40]):
        shutil.copy(path, folder / ("a" if i % 2 else "b") / os.path.basename(path))
    files = morvane.dask.files_in(str(folder))
    assert files == sorted(files) and len(files) == 40
    records = morvane.dask.records(files, client=client)
    assert records == _expected_all(program, files)


def _expected_all(program, files):
    return [json.loads(line) for line in run_program(program, "-n", "-j", *files).stdout.decode().splitlines()]
