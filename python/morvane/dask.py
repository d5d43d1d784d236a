"""morvane on a Dask cluster: many files analysed on many workers.

A list of files (or a folder) is split into partitions; each partition is
analysed on a worker with morvane.analyze_many, and the results come back
as records in input order, or are written by the workers as JSON Lines
shards next to each other. A file that cannot be analysed is a record too
(``{"path": ..., "error": ..., "errno": ...}``): one bad file never fails
the run.

    from distributed import Client
    import morvane.dask

    client = Client("tcp://scheduler-host:8786")   # or a LocalCluster
    records = morvane.dask.records(morvane.dask.files_in("/srv/samples"), client=client)
    shards = morvane.dask.write_jsonl(paths, "/srv/out/histograms", client=client)

The workers open the files by the paths given, so every worker must see
them at the same paths (a shared file system), must have the same version
of morvane installed, and, for write_jsonl, must be able to write the output
folder at the same path too.
"""

from __future__ import annotations

import os

import morvane

__all__ = ["files_in", "analyze_partition", "records", "write_jsonl"]


def files_in(folder) -> list:
    """Every regular file below `folder`, in a stable order (names sorted,
    folder by folder), as paths of the same type as `folder` (str or
    bytes). Links are not followed into other folders."""
    found = []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(path)
    return found


def _error_record(path, error: BaseException) -> dict:
    return {
        "path": os.fsdecode(path),
        "error": str(error),
        "errno": getattr(error, "errno", None),
        "type": type(error).__name__,
    }


def analyze_partition(paths, sha256: bool = True, workers: int = 1) -> list:
    """The records of `paths`, in order: each input's JSON document as a
    dict (Analysis.to_dict()), or an error record. Runs on a worker."""
    out = []
    for path, result in zip(paths, morvane.analyze_many(paths, sha256=sha256, workers=workers)):
        out.append(_error_record(path, result) if isinstance(result, Exception) else result.to_dict())
    return out


def _jsonl_partition(paths, sha256: bool = True, workers: int = 1) -> list:
    out = []
    for path, result in zip(paths, morvane.analyze_many(paths, sha256=sha256, workers=workers)):
        if isinstance(result, Exception):
            import json

            out.append(json.dumps(_error_record(path, result), ensure_ascii=False))
        else:
            out.append(result.to_json())
    return out


def _bag(paths, partitions):
    import dask.bag

    paths = list(paths)
    if not paths:
        raise ValueError("no files to analyse")
    if partitions is None:
        # Enough partitions to keep every worker busy and to balance files
        # of different sizes, few enough that each carries many files.
        partitions = max(1, min(len(paths), len(paths) // 64 + 1, 1024))
    return dask.bag.from_sequence(paths, npartitions=int(partitions))


def _compute(collection, client):
    if client is None:
        return collection.compute()
    return client.compute(collection).result()


def records(paths, *, client=None, partitions=None, sha256: bool = True, workers: int = 1) -> list:
    """Analyses `paths` on the cluster and returns one record per path, in
    input order (see analyze_partition). `client`: a distributed.Client;
    None uses Dask's current scheduler. `partitions`: how many pieces the
    list is cut into (None: about one per 64 files). `workers`: threads per
    partition inside its Dask worker."""
    bag = _bag(paths, partitions).map_partitions(analyze_partition, sha256=sha256, workers=workers)
    return _compute(bag, client)


def write_jsonl(paths, folder, *, client=None, partitions=None, sha256: bool = True, workers: int = 1) -> list:
    """Analyses `paths` on the cluster; each partition's worker writes its
    records as one JSON Lines shard, ``folder/00000.jsonl``,
    ``00001.jsonl``, ... (read in name order they follow the input order).
    Successful inputs are written as ``morvane -n -j`` writes them, errors
    as error records. Returns the shard paths."""
    folder = os.fspath(folder)
    os.makedirs(folder, exist_ok=True)
    bag = _bag(paths, partitions)
    shards = [os.path.join(folder, f"{i:05d}.jsonl") for i in range(bag.npartitions)]
    bag = bag.map_partitions(_jsonl_partition, sha256=sha256, workers=workers)
    written = bag.to_textfiles(os.path.join(folder, "*.jsonl"), name_function=lambda i: f"{i:05d}",
                               compute=False, encoding="utf-8", last_endline=True)
    if client is None:
        import dask

        dask.compute(written)
    else:
        client.compute(written, sync=True)
    return shards
