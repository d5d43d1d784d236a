"""Byte-usage histograms of files and of Windows executables' sections.

morvane counts how often each of the 256 byte values occurs in a file and,
for a Windows PE executable, in each section-table entry and in the bytes
after the last section. The counting runs in compiled code with the GIL
released, at the speed of the ``morvane`` program.

    >>> import morvane
    >>> a = morvane.analyze("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe")
    >>> a.pe, [h.name for h in a.histograms]
    (True, ['notepad.exe', '.text', '.rdata', ...])
    >>> a.counts.shape                     # one row of 256 counts per histogram
    (7, 256)
    >>> a.to_json()                        # the line `morvane -n -j` prints

Functions: analyze, analyze_bytes, analyze_many, draw, export; the Dask
recipe is in morvane.dask.
"""

import os as _os
from collections import namedtuple as _namedtuple

from . import _native

# numpy is imported by the compiled core when the first array is made (the
# counts, the overlay's counts, the entropy profile, the byte-entropy
# histogram, an image), and json when to_dict() first parses a line: a
# program that reads neither pays for neither.

__all__ = [
    "Analysis",
    "Histogram",
    "Import",
    "Exports",
    "ExportedFunction",
    "Overlay",
    "Certificate",
    "EntropyProfile",
    "analyze",
    "analyze_bytes",
    "analyze_many",
    "draw",
    "export",
    "__version__",
]

__version__: str = _native.__version__

Import = _namedtuple("Import", ["dll", "functions"])
Import.__doc__ = """One imported library: ``dll`` as the import descriptor names it and
``functions``, a tuple of its function names in thunk order ("ord{N}" for
one imported by ordinal)."""

Exports = _namedtuple("Exports", ["name", "functions"])
Exports.__doc__ = """The export directory: its ``name`` (None when it cannot be read) and
``functions``, a tuple of ExportedFunction in ordinal order."""

ExportedFunction = _namedtuple("ExportedFunction", ["ordinal", "name", "forwarder"])
ExportedFunction.__doc__ = """One exported function: its ``ordinal``, its ``name`` (None when it
is exported by ordinal only) and its ``forwarder`` ("NTDLL.RtlAllocateHeap",
None when it is not forwarded)."""

Overlay = _namedtuple("Overlay", ["offset", "size", "entropy", "chi_square", "counts"])
Overlay.__doc__ = """The data appended to the image: its ``offset`` and ``size`` in the
file, the ``entropy`` and ``chi_square`` of its bytes and their ``counts``,
a read-only numpy uint64 array of shape (256,)."""

Certificate = _namedtuple("Certificate", ["offset", "size"])
Certificate.__doc__ = """Where the certificate table (the Authenticode signature) lies in the
file: ``offset`` and ``size``."""

EntropyProfile = _namedtuple("EntropyProfile", ["window", "entropy"])
EntropyProfile.__doc__ = """The entropy along the file: ``window`` is the window length in bytes
and ``entropy`` a read-only numpy float64 array, the entropy in bits per
byte of each window in file order."""

# The fields of the document up to dll_characteristics, and imphash, in
# the order the compiled core gives them.
_FIELDS = (
    "file",
    "size",
    "pe",
    "pe_signature",
    "path",
    "path_bytes",
    "sha256",
    "machine",
    "timestamp",
    "entry_point",
    "entry_section",
    "file_characteristics",
    "number_of_sections",
    "pointer_to_symbol_table",
    "number_of_symbols",
    "magic",
    "image_base",
    "size_of_image",
    "size_of_headers",
    "checksum",
    "subsystem",
    "dll_characteristics",
    "imphash",
)

# The fields every histogram has, in the order the compiled core gives them.
_HISTOGRAM_FIELDS = (
    "number",
    "kind",
    "name",
    "full_name",
    "offset",
    "size",
    "percent",
    "entropy",
    "chi_square",
    "virtual_address",
    "virtual_size",
    "characteristics",
)


class _Counts:
    """The counts matrix of one analysis, made on first use; shared by the
    analysis and its histograms (which so hold no reference to the analysis
    and make no cycle with it)."""

    __slots__ = ("_native", "_matrix")

    def __init__(self, native):
        self._native = native
        self._matrix = None

    def matrix(self):
        if self._matrix is None:
            self._matrix = self._native.counts()
        return self._matrix


class Histogram:
    """One histogram of an analysis: the whole file, a section or the rest.

    Its fields are those of the histogram in the JSON document (``number``,
    ``kind`` ("file", "section" or "rest"), ``name``, ``full_name``,
    ``offset``, ``size``, ``percent``, ``entropy``, ``chi_square``,
    ``virtual_address``, ``virtual_size``, ``characteristics``), None where
    the document has null or leaves the field out. ``counts`` is a
    read-only numpy uint64 array of the 256 counts; all zero for a section
    without raw data (whose ``entropy`` and ``chi_square`` are None and
    whose counts the document gives as null).
    """

    __slots__ = _HISTOGRAM_FIELDS + ("_counts",)

    def __init__(self, counts, row):
        object.__setattr__(self, "_counts", counts)
        for name, value in zip(_HISTOGRAM_FIELDS, row):
            object.__setattr__(self, name, value)

    @property
    def counts(self):
        """The 256 counts: a read-only numpy uint64 array, byte value 0 first."""
        return self._counts.matrix()[self.number]

    def __setattr__(self, name, value):
        raise AttributeError("a Histogram cannot be changed")

    def __repr__(self):
        return (f"<morvane.Histogram {self.number} {self.kind} {self.name!r} "
                f"offset={self.offset} size={self.size}>")


def _field(name):
    def get(self):
        return self._fields()[name]
    get.__name__ = name
    return property(get, doc=f"The document's {name!r} (None where it is null).")


class Analysis:
    """The analysis of one file or buffer.

    Its attributes are the fields of the JSON document ``morvane -j`` writes
    for the same input, None where the document has null: ``file``,
    ``size``, ``pe``, ``pe_signature``, ``path``, ``path_bytes`` (only for a
    path that is not UTF-8, else None), ``sha256``, the header fields
    ``machine`` to ``dll_characteristics``, ``imports`` (a list of Import),
    ``imphash``, ``exports`` (Exports), ``overlay`` (Overlay),
    ``certificate`` (Certificate), ``histograms`` (a list of Histogram),
    ``entropy_profile`` (EntropyProfile) and ``byte_entropy`` (a read-only
    numpy uint64 array of shape (16, 16), row = entropy level, the
    document's 256 numbers row by row). ``counts`` is the read-only (n, 256)
    numpy uint64 matrix of the histograms' counts, one row per histogram.

    sha256=False leaves out what only the document needs: ``sha256``,
    ``imports``, ``imphash``, ``exports``, ``overlay``, ``certificate``,
    ``entropy_profile`` and ``byte_entropy`` are then None.
    """

    __slots__ = ("_native", "_json", "_values", "_cache", "_counts")

    def __init__(self, native, json_line=None):
        self._native = native
        self._json = json_line
        self._values = None
        self._cache = {}
        self._counts = _Counts(native)

    def to_json(self) -> str:
        """The JSON Lines record of ``morvane -n -j`` for this input, without the line break."""
        if self._json is None:
            self._json = self._native.json()
        return self._json

    def to_dict(self) -> dict:
        """``json.loads(self.to_json())``: a new dict on every call."""
        import json

        return json.loads(self.to_json())

    def _fields(self) -> dict:
        if self._values is None:
            self._values = dict(zip(_FIELDS, self._native.fields()))
        return self._values

    def _cached(self, name, make):
        try:
            return self._cache[name]
        except KeyError:
            value = self._cache[name] = make()
            return value

    @property
    def counts(self):
        """The (n, 256) read-only numpy uint64 matrix of every histogram's counts."""
        return self._counts.matrix()

    @property
    def histograms(self) -> list:
        """The histograms in image-number order: the whole file first."""
        return list(self._cached(
            "histograms", lambda: tuple(Histogram(self._counts, row) for row in self._native.histogram_rows())))

    @property
    def imports(self):
        """One Import per import descriptor in directory order, or None."""
        def make():
            libraries = self._native.imports()
            return None if libraries is None else tuple(Import(*library) for library in libraries)
        libraries = self._cached("imports", make)
        return None if libraries is None else list(libraries)

    @property
    def exports(self):
        """The export directory (Exports), or None."""
        def make():
            exports = self._native.exports()
            if exports is None:
                return None
            name, functions = exports
            return Exports(name, tuple(ExportedFunction(*f) for f in functions))
        return self._cached("exports", make)

    @property
    def overlay(self):
        """The data appended to the image (Overlay), or None."""
        def make():
            overlay = self._native.overlay()
            return None if overlay is None else Overlay(*overlay)
        return self._cached("overlay", make)

    @property
    def certificate(self):
        """Where the certificate table lies (Certificate), or None."""
        def make():
            certificate = self._native.certificate()
            return None if certificate is None else Certificate(*certificate)
        return self._cached("certificate", make)

    @property
    def entropy_profile(self):
        """The entropy along the file (EntropyProfile), or None."""
        def make():
            profile = self._native.profile()
            return None if profile is None else EntropyProfile(*profile)
        return self._cached("entropy_profile", make)

    @property
    def byte_entropy(self):
        """The byte-entropy histogram: a read-only numpy uint64 array of shape
        (16, 16), row r the high-nibble counts of the windows at entropy
        level r; ``.ravel()`` is the document's 256 numbers. None without it."""
        return self._cached("byte_entropy", self._native.byte_entropy)

    def __repr__(self):
        return f"<morvane.Analysis {self.path!r} size={self.size} pe={self.pe} histograms={self._native.histogram_count()}>"


for _name in _FIELDS:
    setattr(Analysis, _name, _field(_name))
del _name


def _encode_path(path) -> bytes:
    if isinstance(path, (str, bytes)) or hasattr(path, "__fspath__"):
        return _os.fsencode(path)
    raise TypeError(f"expected str, bytes or os.PathLike, not {type(path).__name__}")


def _check_threads(threads) -> int:
    threads = int(threads)
    if threads < 0:
        raise ValueError("threads must be 0 (as many as useful) or more")
    return threads


def _error(status: int, error: int, path):
    """The exception for a failed analysis of `path` (as the caller gave it)."""
    if status == _native.STATUS_EMPTY:
        return ValueError(f"empty file: {_os.fsdecode(path)!r}")
    if error == 0:
        import errno

        error = errno.EIO
    # OSError picks the subclass from the code: FileNotFoundError,
    # PermissionError, IsADirectoryError, ...
    return OSError(error, _os.strerror(error), path)


def _outcome(result, path):
    status, error, native, json_line = result
    if status == _native.STATUS_OK:
        return Analysis(native, json_line)
    return _error(status, error, path)


def analyze(path, *, sha256: bool = True, threads: int = 0) -> Analysis:
    """Analyses the file at `path` (str, bytes or os.PathLike).

    With `sha256` the file's SHA-256 is computed in the same pass. `threads`
    is the number of counting threads: 0 as many as useful, 1 the calling
    thread only. The GIL is released while the file is read and counted.

    Raises the OSError subclass of the failure (FileNotFoundError,
    PermissionError, IsADirectoryError, ...) with errno and filename set,
    and ValueError for an empty file.
    """
    encoded = _encode_path(path)
    result = _outcome(_native.analyze(encoded, bool(sha256), _check_threads(threads)), path)
    if isinstance(result, Exception):
        raise result
    return result


def analyze_bytes(data, name, *, sha256: bool = True, threads: int = 0) -> Analysis:
    """Analyses bytes in memory: any contiguous object with the buffer
    protocol (bytes, bytearray, memoryview, mmap, a numpy array), read where
    it is, never copied. `name` (str, bytes or os.PathLike) is what the
    captions, ``file`` and ``path`` show: the result is the one analyze()
    gives for a file of these bytes at that path. The GIL is released while
    the bytes are counted; do not change them meanwhile.

    Raises ValueError for no bytes; a buffer that is not contiguous is
    refused by its own type (BufferError, or ValueError for numpy)."""
    encoded = _encode_path(name)
    result = _outcome(_native.analyze_bytes(data, encoded, bool(sha256), _check_threads(threads)), name)
    if isinstance(result, Exception):
        raise result
    return result


def analyze_many(paths, *, sha256: bool = True, workers: int = 0, json: bool = True):
    """Analyses many files on worker threads; yields, in input order, one
    Analysis per path or the exception for that path (yielded, not raised,
    so one bad file does not end the run).

    `workers` is the number of worker threads (0: one per usable CPU). With
    `json` each worker also makes its inputs' JSON lines, side by side as
    the program does, so to_json() costs the loop nothing; json=False
    saves that work when only the attributes and counts are read (to_json()
    then makes the line when it is called). What
    waits to be taken is bounded in memory as in ``morvane -n -j``: workers
    wait while the oldest input is still being counted and the ones after
    it fill the bound. Stopping early (``break``, or closing the iterator)
    stops the workers and waits for them; no thread is left behind.
    """
    originals = list(paths)
    encoded = [_encode_path(p) for p in originals]
    workers = int(workers)
    if workers < 0:
        raise ValueError("workers must be 0 (one per usable CPU) or more")
    return _iterate(originals, encoded, bool(sha256), workers, bool(json))


def _iterate(originals, encoded, sha256, workers, json):
    if not encoded:
        return
    batch = _native.Batch(encoded, sha256, workers, json)
    try:
        for index, path in enumerate(originals):
            yield _outcome(batch.take(index), path)
    finally:
        batch.close()


def draw(analysis: Analysis, number: int, *, log: bool = False):
    """The image of histogram `number` (0: the whole file) as a numpy uint8
    array of shape (200, 256, 3), RGB, rows top to bottom: pixel for pixel
    the image ``morvane -n -s`` exports. With `log` the bars are on a
    logarithmic scale (``-l``)."""
    if not isinstance(analysis, Analysis):
        raise TypeError("draw() needs an Analysis")
    return _native.draw(analysis._native, int(number), bool(log))


def _same_file(a: bytes, b: bytes) -> bool:
    try:
        return _os.path.samefile(a, b)
    except OSError:
        return False


def export(analysis: Analysis, save_path, *, log: bool = False) -> list:
    """Writes exactly the files ``morvane -n -s save_path`` writes for the
    analysed input (an image per histogram, named after `save_path`, or the
    JSON document when `save_path` ends in .json) and returns their paths,
    the save path first, as str when `save_path` is str or os.PathLike and
    as bytes when it is bytes.

    Raises ValueError for a save path of no known image format, and OSError
    (errno and filename set) when a file cannot be written; the files
    written before it, and for a section file those after it, stay, and
    the exception's ``written`` attribute lists them.
    """
    if not isinstance(analysis, Analysis):
        raise TypeError("export() needs an Analysis")
    as_bytes = isinstance(save_path, bytes)
    encoded = _encode_path(save_path)
    failure, extension, written, cant_write, not_written = _native.export(
        analysis._native, encoded, bool(log))
    written = [w if as_bytes else _os.fsdecode(w) for w in written]
    if failure == _native.EXPORT_UNSUPPORTED_FORMAT:
        raise ValueError(f'unsupported image format "{extension}"')
    failed = cant_write if cant_write is not None else (not_written[0] if not_written else None)
    if failed is not None:
        path, code = failed
        name = path if as_bytes else _os.fsdecode(path)
        if code != 0:
            exception = OSError(code, _os.strerror(code), name)
        else:
            # Not a system failure: errno None, the reason as the program gives it.
            reason = "it is the input file" if _same_file(path, analysis._native.path()) else \
                "the image could not be made"
            exception = OSError(None, reason, name)
        exception.written = written
        raise exception
    return written
