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

from __future__ import annotations

import errno as _errno
import json as _json
import os as _os

from . import _native

__all__ = [
    "Analysis",
    "Histogram",
    "analyze",
    "analyze_bytes",
    "analyze_many",
    "draw",
    "export",
    "__version__",
]

__version__: str = _native.__version__

# The fields every histogram has; a field the document leaves out for a
# histogram of its kind (a section's virtual address for the whole file) is
# None.
_HISTOGRAM_FIELDS = (
    "number",
    "kind",
    "name",
    "full_name",
    "offset",
    "size",
    "percent",
    "entropy",
    "virtual_address",
    "virtual_size",
    "characteristics",
)


class Histogram:
    """One histogram of an analysis: the whole file, a section or the rest.

    Its fields are those of the histogram in the JSON document (``number``,
    ``kind`` ("file", "section" or "rest"), ``name``, ``full_name``,
    ``offset``, ``size``, ``percent``, ``entropy``, ``virtual_address``,
    ``virtual_size``, ``characteristics``), None where the document has
    null or leaves the field out. ``counts`` is a read-only numpy uint64
    array of the 256 counts; all zero for a section without raw data (whose
    ``entropy`` is None and whose counts the document gives as null).
    """

    __slots__ = ("_fields", "counts")

    def __init__(self, fields: dict, counts):
        self._fields = fields
        self.counts = counts

    def __getattr__(self, name):
        try:
            return self._fields[name]
        except KeyError:
            if name in _HISTOGRAM_FIELDS:
                return None
            raise AttributeError(f"'Histogram' object has no attribute '{name}'") from None

    def __dir__(self):
        return sorted(set(object.__dir__(self)) | set(_HISTOGRAM_FIELDS) | set(self._fields))

    def __repr__(self):
        return (f"<morvane.Histogram {self.number} {self.kind} {self.name!r} "
                f"offset={self.offset} size={self.size}>")


class Analysis:
    """The analysis of one file or buffer.

    Its attributes are the fields of the JSON document ``morvane -j`` writes
    for the same input: ``file`` (the name shown in the captions), ``path``
    (as given), ``size``, ``pe``, ``sha256`` (None when not computed),
    ``machine``, ``timestamp``, ``entry_point`` and ``entry_section`` (None
    for a file without them), and any field a later version adds.
    ``histograms`` lists its Histogram objects in image-number order;
    ``counts`` is the read-only (n, 256) numpy uint64 matrix of their
    counts, one row per histogram.
    """

    __slots__ = ("_native", "_json", "_document", "_counts", "_histograms")

    def __init__(self, native):
        self._native = native
        self._json = None
        self._document = None
        self._counts = None
        self._histograms = None

    def to_json(self) -> str:
        """The JSON Lines record of ``morvane -n -j`` for this input, without the line break."""
        if self._json is None:
            self._json = self._native.json()
        return self._json

    def to_dict(self) -> dict:
        """``json.loads(self.to_json())``: a new dict on every call."""
        return _json.loads(self.to_json())

    def _fields(self) -> dict:
        if self._document is None:
            self._document = self.to_dict()
        return self._document

    @property
    def counts(self):
        """The (n, 256) read-only numpy uint64 matrix of every histogram's counts."""
        if self._counts is None:
            self._counts = self._native.counts()
        return self._counts

    @property
    def histograms(self) -> list:
        """The histograms in image-number order: the whole file first."""
        if self._histograms is None:
            counts = self.counts
            self._histograms = [
                Histogram(fields, counts[i])
                for i, fields in enumerate(self._fields()["histograms"])
            ]
        return list(self._histograms)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        fields = self._fields()
        if name in fields and name != "histograms":
            return fields[name]
        raise AttributeError(f"'Analysis' object has no attribute '{name}'")

    def __dir__(self):
        return sorted(set(object.__dir__(self)) | set(self._fields()))

    def __repr__(self):
        return f"<morvane.Analysis {self.path!r} size={self.size} pe={self.pe} histograms={self._native.histogram_count()}>"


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
        error = _errno.EIO
    # OSError picks the subclass from the code: FileNotFoundError,
    # PermissionError, IsADirectoryError, ...
    return OSError(error, _os.strerror(error), path)


def _outcome(result, path):
    status, error, native = result
    if status == _native.STATUS_OK:
        return Analysis(native)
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


def analyze_many(paths, *, sha256: bool = True, workers: int = 0):
    """Analyses many files on worker threads; yields, in input order, one
    Analysis per path or the exception for that path (yielded, not raised,
    so one bad file does not end the run).

    `workers` is the number of worker threads (0: one per usable CPU). What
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
    return _iterate(originals, encoded, bool(sha256), workers)


def _iterate(originals, encoded, sha256, workers):
    if not encoded:
        return
    batch = _native.Batch(encoded, sha256, workers)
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
