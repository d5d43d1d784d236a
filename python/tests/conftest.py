# The Python module's tests. They import the package from the build folder
# (scripts/test-python sets PYTHONPATH and MORVANE_BUILD) and check it
# against the program of the same build: its JSON lines, images and export
# files are the oracle.
import glob
import os
import subprocess

import pytest

WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"


def _build_dir():
    build = os.environ.get("MORVANE_BUILD")
    if not build:
        pytest.exit("MORVANE_BUILD is not set: run the tests with scripts/test-python BUILD_DIR", returncode=2)
    return os.path.abspath(build)


@pytest.fixture(scope="session")
def build_dir():
    return _build_dir()


@pytest.fixture(scope="session")
def program(build_dir):
    return os.path.join(build_dir, "morvane")


def run_program(program, *args, check=True):
    result = subprocess.run([program, *args], capture_output=True)
    if check and result.returncode != 0:
        raise AssertionError(f"morvane {args} exited {result.returncode}: {result.stderr!r}")
    return result


@pytest.fixture(scope="session")
def sample_pe(build_dir, tmp_path_factory):
    """The quick start's sample executable: .text, .rdata, .data and an overlay."""
    path = tmp_path_factory.mktemp("sample") / "sample.exe"
    subprocess.run([os.path.join(build_dir, "morvane-sample-pe"), str(path)], check=True)
    return str(path)


@pytest.fixture(scope="session")
def pe_corpus():
    """Real PE files: Wine's 64-bit DLLs and programs (the package wine64)
    of up to 1 MiB, a few hundred of them."""
    files = sorted(glob.glob(os.path.join(WINE_DLLS, "*.dll")) + glob.glob(os.path.join(WINE_DLLS, "*.exe")))
    files = [f for f in files if os.path.getsize(f) <= 1 << 20]
    if len(files) < 100:
        pytest.fail(f"no corpus of real PE files in {WINE_DLLS}: install wine64 (scripts/bootstrap does)")
    return files


@pytest.fixture(scope="session")
def program_json_lines(program, pe_corpus):
    """`morvane -n -j` over the whole corpus: one line per file, in order."""
    out = run_program(program, "-n", "-j", *pe_corpus).stdout.decode("utf-8")
    lines = out.split("\n")
    assert lines[-1] == ""
    return lines[:-1]
