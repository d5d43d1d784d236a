"""The usual alternative to morvane in Python: a plain pefile + numpy +
hashlib script computing the same data per file. analyze(): size, SHA-256,
Machine, TimeDateStamp, AddressOfEntryPoint, and the byte counts and
entropy of the whole file, of each section's raw data and of the bytes
after the last section (the histograms). analyze_all(): all that morvane's
document holds besides (header fields, imports and imphash, exports,
overlay, certificate table, chi-square, entropy profile, byte-entropy
histogram). Written as a new user would write it; bench/python.py times
both.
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


# The rest of what morvane's document holds for a PE file: the header
# fields, imports with their hash, exports, the overlay, the certificate
# table, the chi-square of every range, the entropy along the file and the
# byte-entropy histogram. With numpy as a user who knows it would write it:
# one bincount per window of the profile (at most 1024) and per KiB block
# (each window of 2 KiB is two blocks), the arithmetic on whole arrays.

def chi_square(counts):
    total = counts.sum()
    if total == 0:
        return None
    expected = total / 256
    return float(((counts - expected) ** 2 / expected).sum())


def counts_entropy(counts):
    """Entropy in bits per byte of each row of `counts`."""
    totals = counts.sum(axis=1, keepdims=True)
    p = counts / np.maximum(totals, 1)
    with np.errstate(divide="ignore", invalid="ignore"):
        terms = np.where(counts > 0, -p * np.log2(p), 0.0)
    return terms.sum(axis=1)


def row_counts(values, rows, width, bins):
    """Counts of `values` (each < bins) in rows of `width` values."""
    return np.stack([np.bincount(values[r * width:(r + 1) * width], minlength=bins) for r in range(rows)])


def entropy_profile(a):
    size = len(a)
    window = max(256, -(-size // 1024))
    points = -(-size // window)
    return {"window": window, "entropy": counts_entropy(row_counts(a, points, window, 256)).tolist()}


def byte_entropy(a):
    output = np.zeros((16, 16), dtype=np.int64)
    nibbles = a >> 4
    if len(a) < 2048:
        windows = np.bincount(nibbles, minlength=16)[None, :]
    else:
        blocks = len(a) // 1024
        per_block = row_counts(nibbles[: blocks * 1024], blocks, 1024, 16)
        windows = per_block[:-1] + per_block[1:]  # windows at 0, 1024, ... that fit
    p = windows / 2048.0
    with np.errstate(divide="ignore", invalid="ignore"):
        h = 2 * np.where(windows > 0, -p * np.log2(p), 0.0).sum(axis=1)
    rows = np.minimum((2 * h).astype(np.int64), 15)
    np.add.at(output, rows, windows)
    return output.ravel().tolist()


def analyze_all(path):
    """analyze() and the rest of the document."""
    record = analyze(path)
    with open(path, "rb") as f:
        data = f.read()
    a = np.frombuffer(data, dtype=np.uint8)
    for h in record["histograms"]:
        h["chi_square"] = chi_square(h["counts"])
    record["entropy_profile"] = entropy_profile(a)
    record["byte_entropy"] = byte_entropy(a)
    try:
        pe = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError:
        return record
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    record.update(pe_signature=True, file_characteristics=fh.Characteristics,
                  number_of_sections=fh.NumberOfSections, pointer_to_symbol_table=fh.PointerToSymbolTable,
                  number_of_symbols=fh.NumberOfSymbols, magic=oh.Magic, image_base=oh.ImageBase,
                  size_of_image=oh.SizeOfImage, size_of_headers=oh.SizeOfHeaders, checksum=oh.CheckSum,
                  subsystem=oh.Subsystem, dll_characteristics=oh.DllCharacteristics)
    entries = pefile.DIRECTORY_ENTRY
    pe.parse_data_directories(directories=[entries["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                                           entries["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    imports = getattr(pe, "DIRECTORY_ENTRY_IMPORT", None)
    if imports:
        record["imports"] = [{"dll": e.dll.decode("latin-1"),
                              "functions": [i.name.decode("latin-1") if i.name else f"ord{i.ordinal}"
                                            for i in e.imports]} for e in imports]
        record["imphash"] = pe.get_imphash()
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if exports:
        record["exports"] = {"name": getattr(exports, "name", None),
                             "functions": [{"ordinal": s.ordinal, "name": s.name, "forwarder": s.forwarder}
                                           for s in exports.symbols]}
    start = pe.get_overlay_data_start_offset()
    if start is not None:
        counts = np.bincount(a[start:], minlength=256)
        record["overlay"] = {"offset": start, "size": len(data) - start, "entropy": entropy(counts),
                             "chi_square": chi_square(counts), "counts": counts}
    security = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if security.Size and security.VirtualAddress + security.Size <= len(data):
        record["certificate"] = {"offset": security.VirtualAddress, "size": security.Size}
    return record
