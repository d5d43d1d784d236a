"""The usual alternative to morvane in Python: a plain pefile + numpy +
hashlib script computing the same data per file (size, SHA-256, Machine,
TimeDateStamp, AddressOfEntryPoint, and the byte counts and entropy of the
whole file, of each section's raw data and of the bytes after the last
section). Written as a new user would write it; bench/python.py times it.
"""

import hashlib

import numpy as np
import pefile


def entropy(counts):
    total = counts.sum()
    if total == 0:
        return None
    p = counts[counts > 0] / total
    return float(-(p * np.log2(p)).sum())


def histogram(data, kind, name, offset, size):
    part = np.frombuffer(data, dtype=np.uint8, count=max(0, min(size, len(data) - offset)), offset=min(offset, len(data)))
    counts = np.bincount(part, minlength=256).astype(np.uint64)
    return {"kind": kind, "name": name, "offset": offset, "size": size, "entropy": entropy(counts),
            "counts": counts}


def analyze(path):
    with open(path, "rb") as f:
        data = f.read()
    record = {"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(), "pe": False,
              "machine": None, "timestamp": None, "entry_point": None}
    histograms = [histogram(data, "file", path, 0, len(data))]
    try:
        pe = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError:
        pe = None
    if pe is not None:
        record.update(pe=True, machine=pe.FILE_HEADER.Machine, timestamp=pe.FILE_HEADER.TimeDateStamp,
                      entry_point=pe.OPTIONAL_HEADER.AddressOfEntryPoint)
        end = 0
        for section in pe.sections:
            offset, size = section.PointerToRawData, section.SizeOfRawData
            h = histogram(data, "section", section.Name.rstrip(b"\0").decode("latin-1"), offset, size)
            h.update(virtual_address=section.VirtualAddress, virtual_size=section.Misc_VirtualSize,
                     characteristics=section.Characteristics)
            histograms.append(h)
            end = max(end, offset + size)
        if 0 < end < len(data):
            histograms.append(histogram(data, "rest", "***REST***", end, len(data) - end))
    record["histograms"] = histograms
    return record
