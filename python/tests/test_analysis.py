# The analysis of a file as Python sees it: the same document as the
# program's -j line, its fields as attributes, its counts as numpy arrays.
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import morvane
from conftest import run_program


def test_every_file_of_a_real_corpus_gives_the_programs_json_line(pe_corpus, program_json_lines):
    # analyze and analyze_many alike, over hundreds of real executables.
    assert len(program_json_lines) == len(pe_corpus)
    many = list(morvane.analyze_many(pe_corpus))
    for path, line, result in zip(pe_corpus, program_json_lines, many):
        assert not isinstance(result, Exception), (path, result)
        assert result.to_json() == line, path
    # One at a time, on every tenth file.
    for path, line in list(zip(pe_corpus, program_json_lines))[::10]:
        assert morvane.analyze(path).to_json() == line, path


def test_attributes_and_histograms_are_the_documents_fields(pe_corpus, program_json_lines):
    # Files with and without an entry section, sections without raw data
    # (.bss) and long section names ("/4").
    checked_no_data = False
    for path, line in list(zip(pe_corpus, program_json_lines))[::7]:
        analysis = morvane.analyze(path)
        document = json.loads(line)
        assert analysis.to_dict() == document
        for key, value in document.items():
            if key != "histograms":
                assert getattr(analysis, key) == value, (path, key)
        assert analysis.counts.shape == (len(document["histograms"]), 256)
        assert analysis.counts.dtype == np.uint64
        for row, (histogram, fields) in enumerate(zip(analysis.histograms, document["histograms"])):
            for name in ("number", "kind", "name", "full_name", "offset", "size", "percent", "entropy",
                         "virtual_address", "virtual_size", "characteristics"):
                assert getattr(histogram, name) == fields.get(name), (path, row, name)
            assert histogram.counts.shape == (256,)
            if fields["counts"] is None:
                checked_no_data = True
                assert histogram.entropy is None
                assert not histogram.counts.any()
            else:
                assert histogram.counts.tolist() == fields["counts"]
            assert (analysis.counts[row] == histogram.counts).all()
    assert checked_no_data, "no section without raw data in the corpus sample"


def test_counts_cannot_be_changed(sample_pe):
    analysis = morvane.analyze(sample_pe)
    with pytest.raises(ValueError):
        analysis.counts[0, 0] = 1
    with pytest.raises(ValueError):
        analysis.histograms[1].counts[:] = 0
    # The file's own histogram counts every byte of it.
    assert int(analysis.histograms[0].counts.sum()) == analysis.size == os.path.getsize(sample_pe)


def test_a_file_that_is_not_pe_has_one_histogram_and_null_header_fields(tmp_path):
    path = tmp_path / "notes.txt"
    data = b"hello, morvane\n" * 100
    path.write_bytes(data)
    analysis = morvane.analyze(path)
    assert analysis.pe is False
    assert (analysis.machine, analysis.timestamp, analysis.entry_point, analysis.entry_section) == (None,) * 4
    assert [h.kind for h in analysis.histograms] == ["file"]
    expected = np.bincount(np.frombuffer(data, dtype=np.uint8), minlength=256)
    assert (analysis.counts[0] == expected).all()
    whole = analysis.histograms[0]
    assert (whole.virtual_address, whole.virtual_size, whole.characteristics, whole.full_name) == (None,) * 4


def test_sha256_is_computed_on_request(sample_pe):
    import hashlib

    digest = hashlib.sha256(pathlib.Path(sample_pe).read_bytes()).hexdigest()
    assert morvane.analyze(sample_pe).sha256 == digest
    assert morvane.analyze(sample_pe, sha256=False).sha256 is None


@pytest.mark.parametrize("kind", ["str", "bytes", "pathlib", "fspath object"])
def test_path_types(sample_pe, kind):
    class FsPath:
        def __init__(self, p):
            self.p = p

        def __fspath__(self):
            return self.p

    path = {"str": sample_pe, "bytes": os.fsencode(sample_pe), "pathlib": pathlib.Path(sample_pe),
            "fspath object": FsPath(sample_pe)}[kind]
    assert morvane.analyze(path).path == sample_pe


def test_a_path_of_another_type_is_a_type_error():
    with pytest.raises(TypeError):
        morvane.analyze(42)
    with pytest.raises(TypeError):
        morvane.analyze_many([b"ok", 3.5])


def test_a_name_that_is_not_utf8(sample_pe, tmp_path, program):
    # A POSIX name is bytes: the file is found by its bytes, and the
    # document shows the name as the program shows it.
    name = os.path.join(os.fsencode(str(tmp_path)), b"caf\xe9.exe")
    with open(sample_pe, "rb") as src, open(name, "wb") as dst:
        dst.write(src.read())
    line = run_program(program, "-n", "-j", name).stdout.decode("utf-8").rstrip("\n")
    for path in (name, os.fsdecode(name)):  # bytes, and str with surrogate escapes
        analysis = morvane.analyze(path)
        assert analysis.to_json() == line
        assert analysis.file == "café.exe"
    [from_many] = list(morvane.analyze_many([name]))
    assert from_many.to_json() == line


def test_failures_raise_the_matching_os_error(tmp_path):
    missing = tmp_path / "missing.exe"
    cases = [
        (str(missing), FileNotFoundError, 2),
        (bytes(missing), FileNotFoundError, 2),
        (str(tmp_path), IsADirectoryError, 21),
        (str(tmp_path / "missing" / "x.exe"), FileNotFoundError, 2),
    ]
    for path, kind, code in cases:
        with pytest.raises(kind) as caught:
            morvane.analyze(path)
        assert caught.value.errno == code
        assert caught.value.filename == path  # as given, bytes stay bytes


def test_an_empty_file_is_a_value_error(tmp_path):
    path = tmp_path / "empty.bin"
    path.write_bytes(b"")
    with pytest.raises(ValueError, match="empty file"):
        morvane.analyze(path)


def test_an_unreadable_file_is_a_permission_error(sample_pe):
    # As root every file is readable: the check then runs as nobody, in a
    # folder that nobody may enter.
    folder = pathlib.Path(tempfile.mkdtemp(prefix="morvane-locked-"))
    folder.chmod(0o755)
    path = folder / "locked.exe"
    path.write_bytes(pathlib.Path(sample_pe).read_bytes())
    path.chmod(0)
    code = (
        "import morvane, sys\n"
        "try:\n"
        "    morvane.analyze(sys.argv[1])\n"
        "except PermissionError as e:\n"
        "    print(e.errno, e.filename)\n"
    )
    command = [sys.executable, "-c", code, str(path)]
    if os.geteuid() == 0:
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
    try:
        result = subprocess.run(command, capture_output=True, text=True, env=os.environ)
    finally:
        shutil.rmtree(folder)
    assert result.stdout.strip() == f"13 {path}", result.stderr


def test_version_is_the_programs(program):
    assert run_program(program, "-v").stdout.decode().strip() == f"morvane {morvane.__version__}"
