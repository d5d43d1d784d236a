# draw and export against the program's own export of the same input.
import errno
import os
import struct

import numpy as np
import pytest

import morvane
from conftest import run_program


def read_bmp(path):
    """The pixels of a 24-bit BMP as an (height, width, 3) RGB array."""
    data = open(path, "rb").read()
    assert data[:2] == b"BM"
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    assert bits == 24
    stride = (width * 3 + 3) & ~3
    rows = np.frombuffer(data, dtype=np.uint8, count=stride * abs(height), offset=offset).reshape(abs(height), stride)
    pixels = rows[:, : width * 3].reshape(abs(height), width, 3)[:, :, ::-1]  # BGR to RGB
    return pixels[::-1] if height > 0 else pixels  # bottom-up rows


def program_export(program, tmp_path, input_path, save_name, *extra):
    folder = tmp_path / ("program-" + save_name)
    folder.mkdir()
    run_program(program, "-n", *extra, "-s", str(folder / save_name), input_path)
    return folder


@pytest.mark.parametrize("log", [False, True])
def test_draw_is_the_exported_bmp_pixel_for_pixel(program, tmp_path, pe_corpus, log):
    # A file with a section without raw data (.bss) and a rest.
    path = next(p for p in pe_corpus if os.path.basename(p) == "notepad.exe")
    analysis = morvane.analyze(path)
    folder = program_export(program, tmp_path, path, "n.bmp", *(["-l"] if log else []))
    files = sorted(os.listdir(folder))
    assert len(files) == len(analysis.histograms)
    exported = [folder / "n.bmp"] + [folder / f for f in files if f != "n.bmp"]
    by_number = {0: folder / "n.bmp"}
    for name in files:
        if name.startswith("n.sec"):
            by_number[int(name[5:7])] = folder / name
        elif name == "n.Rest.bmp":
            by_number[len(analysis.histograms) - 1] = folder / name
    assert len(by_number) == len(exported)
    for number, file in by_number.items():
        image = morvane.draw(analysis, number, log=log)
        assert image.shape == (200, 256, 3) and image.dtype == np.uint8
        assert np.array_equal(image, read_bmp(file)), (number, file)
    # Linear and logarithmic bars differ for a file of many byte values.
    assert not np.array_equal(morvane.draw(analysis, 0, log=not log), read_bmp(by_number[0]))


def test_draw_of_a_histogram_that_is_not_there(sample_pe):
    analysis = morvane.analyze(sample_pe)
    for number in (-1, len(analysis.histograms)):
        with pytest.raises(IndexError):
            morvane.draw(analysis, number)


@pytest.mark.parametrize("save_name,extra", [("s.png", []), ("s.jpg", ["-l"]), ("s.json", [])])
def test_export_writes_the_programs_files(program, tmp_path, sample_pe, save_name, extra):
    analysis = morvane.analyze(sample_pe)
    expected = program_export(program, tmp_path, sample_pe, save_name, *extra)
    mine = tmp_path / "mine"
    mine.mkdir()
    written = morvane.export(analysis, str(mine / save_name), log=bool(extra))
    assert written[0] == str(mine / save_name)
    assert sorted(os.path.basename(w) for w in written) == sorted(os.listdir(expected))
    for name in os.listdir(expected):
        assert (mine / name).read_bytes() == (expected / name).read_bytes(), name


def test_export_path_types(tmp_path, sample_pe):
    analysis = morvane.analyze(sample_pe)
    as_bytes = morvane.export(analysis, os.fsencode(tmp_path / "b.bmp"))
    assert all(isinstance(p, bytes) for p in as_bytes)
    as_path = morvane.export(analysis, tmp_path / "p.bmp")
    assert all(isinstance(p, str) for p in as_path)
    assert len(as_bytes) == len(as_path) == len(analysis.histograms)


def test_export_failures(tmp_path, sample_pe):
    analysis = morvane.analyze(sample_pe)
    with pytest.raises(ValueError, match='unsupported image format "gif"'):
        morvane.export(analysis, str(tmp_path / "s.gif"))
    assert os.listdir(tmp_path) == []
    target = str(tmp_path / "no-such-folder" / "s.png")
    with pytest.raises(FileNotFoundError) as caught:
        morvane.export(analysis, target)
    assert caught.value.errno == errno.ENOENT and caught.value.filename == target
    assert caught.value.written == []
    # The input itself is never written over.
    own = tmp_path / "own.bmp"
    own.write_bytes(open(sample_pe, "rb").read())
    with pytest.raises(OSError, match="it is the input file") as caught:
        morvane.export(morvane.analyze(own), str(own))
    assert own.read_bytes() == open(sample_pe, "rb").read()


def test_a_section_file_that_cannot_be_written(tmp_path, sample_pe):
    # A folder stands where the first section's image would go: the export
    # goes on with the others and then reports that file.
    analysis = morvane.analyze(sample_pe)
    (tmp_path / "s.sec01..text.png").mkdir()
    with pytest.raises(IsADirectoryError) as caught:
        morvane.export(analysis, str(tmp_path / "s.png"))
    assert caught.value.filename == str(tmp_path / "s.sec01..text.png")
    assert [os.path.basename(p) for p in caught.value.written] == [
        "s.png", "s.sec02..rdata.png", "s.sec03..data.png", "s.Rest.png"]
