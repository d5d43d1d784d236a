# The analysis of a file as Python sees it: the same document as the
# program's -j line, its fields as attributes, its counts as numpy arrays.
import collections
import glob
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


def _plain(value):
    """An attribute's value in the shapes of the JSON document: named tuples
    as objects, tuples as lists, numpy arrays as flat lists of numbers."""
    if isinstance(value, np.ndarray):
        return value.ravel().tolist()
    if isinstance(value, tuple) and hasattr(value, "_asdict"):
        return {k: _plain(v) for k, v in value._asdict().items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    return value


HISTOGRAM_FIELDS = ("number", "kind", "name", "full_name", "offset", "size", "percent", "entropy", "chi_square",
                    "virtual_address", "virtual_size", "characteristics")


def check_attributes(analysis, document, what):
    """Every field of `document` is an attribute of `analysis` with its value
    (path_bytes, absent from most documents, is None then); arrays are
    read-only, of the documented shapes and types."""
    assert analysis.to_dict() == document, what
    for key, value in document.items():
        if key != "histograms":
            assert _plain(getattr(analysis, key)) == value, (what, key)
    if "path_bytes" not in document:
        assert analysis.path_bytes is None
    assert analysis.counts.shape == (len(document["histograms"]), 256) and analysis.counts.dtype == np.uint64
    assert len(analysis.histograms) == len(document["histograms"])
    for row, (histogram, fields) in enumerate(zip(analysis.histograms, document["histograms"])):
        for name in HISTOGRAM_FIELDS:
            # None for what the document leaves out (a section's fields in
            # the file's and the rest's histograms).
            assert getattr(histogram, name) == fields.get(name), (what, row, name)
        assert histogram.counts.shape == (256,)
        if fields["counts"] is None:
            assert histogram.entropy is None and histogram.chi_square is None and not histogram.counts.any()
        else:
            assert histogram.counts.tolist() == fields["counts"]
        assert (analysis.counts[row] == histogram.counts).all()
    arrays = [(analysis.byte_entropy, (16, 16), np.uint64)]
    if analysis.overlay is not None:
        arrays.append((analysis.overlay.counts, (256,), np.uint64))
    if analysis.entropy_profile is not None:
        arrays.append((analysis.entropy_profile.entropy, (len(document["entropy_profile"]["entropy"]),), np.float64))
    for array, shape, dtype in arrays:
        if array is None:
            continue
        assert (array.shape, array.dtype) == (shape, dtype), what
        with pytest.raises(ValueError):
            array[(0,) * len(shape)] = 1


def _real_pe_files(pe_corpus):
    """Wine's x86-64 files (every seventh), and the 32-bit ones there are."""
    files = pe_corpus[::7]
    for folder in ("/usr/lib/x86_64-linux-gnu/wine/i386-windows", "/usr/lib/i386-linux-gnu/wine/i386-windows",
                   "/usr/i686-w64-mingw32/lib"):
        files += sorted(glob.glob(os.path.join(folder, "*.dll")))[:40]
    return files


def test_attributes_are_the_documents_fields_over_real_files(pe_corpus, program):
    files = _real_pe_files(pe_corpus)
    lines = run_program(program, "-n", "-j", *files).stdout.decode("utf-8").split("\n")[:-1]
    seen = collections.Counter()
    for path, line in zip(files, lines):
        analysis = morvane.analyze(path)
        document = json.loads(line)
        check_attributes(analysis, document, path)
        seen["magic %d" % document["magic"]] += 1
        for key in ("imports", "exports", "overlay", "certificate"):
            seen[key] += document[key] is not None
        seen["no raw data"] += any(h["counts"] is None for h in document["histograms"])
        seen["forwarder"] += any(f["forwarder"] for f in (document["exports"] or {"functions": []})["functions"])
    # The sample holds what the comparison is about: both widths, imports,
    # exports with forwarders, overlays and sections without raw data.
    for what in ("magic 523", "imports", "exports", "overlay", "no raw data", "forwarder"):
        assert seen[what] > 0, (what, seen)
    if glob.glob("/usr/i686-w64-mingw32/lib/*.dll"):
        assert seen["magic 267"] > 0, seen


def _dos_program():
    # A 16-bit DOS program: "MZ", no PE signature at e_lfanew.
    return b"MZ" + bytes(58) + (64).to_bytes(4, "little") + b"\xb4\x4c\xcd\x21" * 40


@pytest.mark.parametrize("kind", ["sample", "text", "dos program", "12-byte MZ", "not UTF-8", "no sha256"])
def test_attributes_are_the_documents_fields_for_odd_inputs(kind, sample_pe, tmp_path, program):
    # Each input as a file, compared with the program's line for it.
    sample = open(sample_pe, "rb").read()
    name, data, options = {
        "sample": (b"sample.exe", sample, {}),
        "text": (b"notes.txt", b"hello, morvane\n" * 100, {}),
        "dos program": (b"dos.exe", _dos_program(), {}),
        "12-byte MZ": (b"tiny.exe", b"MZ" + bytes(10), {}),
        "not UTF-8": (b"caf\xe9.exe", sample, {}),
        "no sha256": (b"sample.exe", sample, {"sha256": False}),
    }[kind]
    path = os.path.join(os.fsencode(str(tmp_path)), name)
    with open(path, "wb") as f:
        f.write(data)
    analysis = morvane.analyze(path, **options)
    if options:
        # Without the digest the document's parts that need it are null.
        document = json.loads(run_program(program, "-n", "-j", path).stdout)
        for key in ("sha256", "imports", "imphash", "exports", "overlay", "certificate", "entropy_profile",
                    "byte_entropy"):
            assert getattr(analysis, key) is None, key
            document[key] = None
        assert analysis.to_dict() == document
        return
    document = json.loads(run_program(program, "-n", "-j", path).stdout)
    check_attributes(analysis, document, kind)
    assert analysis.pe == data.startswith(b"MZ")
    if kind in ("dos program", "12-byte MZ"):
        assert analysis.pe_signature is False and analysis.machine is None and analysis.dll_characteristics is None
    if kind == "not UTF-8":
        assert analysis.path_bytes == path.hex()


def test_numpy_is_imported_only_for_an_array(sample_pe):
    # The fields, the histograms' numbers and the JSON need no numpy.
    code = (
        "import sys, morvane\n"
        "a = next(morvane.analyze_many([sys.argv[1]]))\n"
        "a.to_json(); a.imports; a.exports; a.certificate; a.pe_signature\n"
        "[(h.entropy, h.chi_square) for h in a.histograms]\n"
        "print('numpy' in sys.modules)\n"
        "a.byte_entropy\n"
        "print('numpy' in sys.modules)\n"
    )
    out = subprocess.run([sys.executable, "-c", code, sample_pe], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["False", "True"]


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


def test_the_type_stubs_name_what_the_module_has(sample_pe):
    # The stubs an editor completes from: every public name, and every
    # attribute they give Analysis and Histogram, exists (and the reverse
    # for the names), so the two cannot drift apart.
    import ast

    stub = ast.parse(open(os.path.join(os.path.dirname(morvane.__file__), "__init__.pyi")).read())
    top = {n.name for n in stub.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    assert top == set(morvane.__all__) - {"__version__"}
    analysis = morvane.analyze(sample_pe)
    classes = {n.name: n for n in stub.body if isinstance(n, ast.ClassDef)}
    for name, instance in (("Analysis", analysis), ("Histogram", analysis.histograms[1])):
        members = {n.name for n in classes[name].body if isinstance(n, ast.FunctionDef)}
        for member in members:
            assert hasattr(instance, member), (name, member)
    document = analysis.to_dict()
    analysis_members = {n.name for n in classes["Analysis"].body if isinstance(n, ast.FunctionDef)}
    assert set(document) | {"path_bytes"} <= analysis_members
    histogram_members = {n.name for n in classes["Histogram"].body if isinstance(n, ast.FunctionDef)}
    assert set(document["histograms"][1]) <= histogram_members
