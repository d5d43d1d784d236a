import os
from typing import Any, Iterable, Iterator, Literal, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__version__: str

class Histogram:
    """One histogram of an analysis: the whole file, a section or the rest."""

    number: int
    kind: Literal["file", "section", "rest"]
    name: str
    full_name: str | None
    offset: int
    size: int
    percent: int
    entropy: float | None
    virtual_address: int | None
    virtual_size: int | None
    characteristics: int | None
    counts: npt.NDArray[np.uint64]
    def __getattr__(self, name: str) -> Any: ...

class Analysis:
    """The analysis of one file or buffer: the fields of its JSON document."""

    file: str
    path: str
    size: int
    pe: bool
    sha256: str | None
    machine: int | None
    timestamp: int | None
    entry_point: int | None
    entry_section: int | None
    @property
    def histograms(self) -> list[Histogram]: ...
    @property
    def counts(self) -> npt.NDArray[np.uint64]: ...
    def to_json(self) -> str: ...
    def to_dict(self) -> dict[str, Any]: ...
    def __getattr__(self, name: str) -> Any: ...

def analyze(path: _Path, *, sha256: bool = True, threads: int = 0) -> Analysis: ...
def analyze_bytes(data: Any, name: _Path, *, sha256: bool = True, threads: int = 0) -> Analysis: ...
def analyze_many(
    paths: Iterable[_Path], *, sha256: bool = True, workers: int = 0
) -> Iterator[Analysis | Exception]: ...
def draw(analysis: Analysis, number: int, *, log: bool = False) -> npt.NDArray[np.uint8]: ...
def export(analysis: Analysis, save_path: _Path, *, log: bool = False) -> list[str] | list[bytes]: ...
