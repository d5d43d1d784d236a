import os
from typing import Any, Iterable, Union

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

def files_in(folder: _Path) -> list[Any]: ...
def analyze_partition(paths: Iterable[_Path], sha256: bool = True, workers: int = 1) -> list[dict[str, Any]]: ...
def records(
    paths: Iterable[_Path], *, client: Any = None, partitions: int | None = None, sha256: bool = True, workers: int = 1
) -> list[dict[str, Any]]: ...
def write_jsonl(
    paths: Iterable[_Path],
    folder: _Path,
    *,
    client: Any = None,
    partitions: int | None = None,
    sha256: bool = True,
    workers: int = 1,
) -> list[str]: ...
