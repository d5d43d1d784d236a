"""The PE fields of the data export against pefile, over the real PE files
found on this machine: Wine's own DLLs and programs (x86-64 and i386), the
MinGW-w64 runtime DLLs and any EFI binaries.

Run by ctest with Debian's python3 (python3-pefile, python3-pytest, numpy);
MORVANE names the program.
"""
import glob
import json
import math
import os
import subprocess

import numpy
import pefile
import pytest

CORPUS_GLOBS = [
    "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*",
    "/usr/lib/x86_64-linux-gnu/wine/i386-windows/*",
    "/usr/lib/i386-linux-gnu/wine/i386-windows/*",
    "/usr/lib/gcc/x86_64-w64-mingw32/*/*.dll",
    "/usr/lib/gcc/i686-w64-mingw32/*/*.dll",
    "/usr/x86_64-w64-mingw32/lib/*.dll",
    "/usr/i686-w64-mingw32/lib/*.dll",
    "/usr/lib/*/*.efi",
    "/usr/lib/*/*.efi.signed",
    "/usr/lib/shim/*.efi*",
    "/usr/lib/grub/*/*.efi*",
]

HEADER_FIELDS = {
    "machine": ("FILE_HEADER", "Machine"),
    "timestamp": ("FILE_HEADER", "TimeDateStamp"),
    "number_of_sections": ("FILE_HEADER", "NumberOfSections"),
    "pointer_to_symbol_table": ("FILE_HEADER", "PointerToSymbolTable"),
    "number_of_symbols": ("FILE_HEADER", "NumberOfSymbols"),
    "file_characteristics": ("FILE_HEADER", "Characteristics"),
    "magic": ("OPTIONAL_HEADER", "Magic"),
    "entry_point": ("OPTIONAL_HEADER", "AddressOfEntryPoint"),
    "image_base": ("OPTIONAL_HEADER", "ImageBase"),
    "size_of_image": ("OPTIONAL_HEADER", "SizeOfImage"),
    "size_of_headers": ("OPTIONAL_HEADER", "SizeOfHeaders"),
    "checksum": ("OPTIONAL_HEADER", "CheckSum"),
    "subsystem": ("OPTIONAL_HEADER", "Subsystem"),
    "dll_characteristics": ("OPTIONAL_HEADER", "DllCharacteristics"),
}


def corpus():
    files = []
    for pattern in CORPUS_GLOBS:
        for path in sorted(glob.glob(pattern)):
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(2) == b"MZ":
                        files.append(path)
    return files


@pytest.fixture(scope="module")
def documents():
    files = corpus()
    assert files, "no PE files found: install wine64 (scripts/bootstrap)"
    result = subprocess.run([os.environ["MORVANE"], "-n", "-j", *files], capture_output=True, check=True)
    lines = result.stdout.decode("utf-8").splitlines()
    assert len(lines) == len(files)
    return list(zip(files, (json.loads(line) for line in lines)))


def text(value):
    return None if value is None else value.decode("utf-8", "surrogateescape")


def entropy_and_chi_square(counts):
    counts = numpy.asarray(counts, dtype=numpy.float64)
    total = counts.sum()
    p = counts[counts > 0] / total
    expected = total / 256
    return float(-(p * numpy.log2(p)).sum()), float(((counts - expected) ** 2 / expected).sum())


def pefile_imports(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_IMPORT"):
        return None
    return [
        (text(entry.dll), [f"ord{imp.ordinal}" if imp.import_by_ordinal else text(imp.name) for imp in entry.imports])
        for entry in pe.DIRECTORY_ENTRY_IMPORT
    ]


def pefile_exports(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        return None
    functions = {}
    for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols:
        known = functions.get(symbol.ordinal)
        if known is None or (known[0] is None and symbol.name is not None):
            functions[symbol.ordinal] = (text(symbol.name), text(symbol.forwarder))
    return text(pe.DIRECTORY_ENTRY_EXPORT.name), functions


def test_the_corpus_holds_the_kinds_of_file_the_fields_describe(documents):
    # The comparison below means something only if the corpus has DLLs,
    # programs, both PE32 and PE32+, imports by ordinal, forwarders and
    # overlays.
    magics = {doc["magic"] for _, doc in documents}
    assert 0x20B in magics
    assert any(doc["file_characteristics"] & 0x2000 for _, doc in documents)
    assert any(not doc["file_characteristics"] & 0x2000 for _, doc in documents)
    assert any(
        f.startswith("ord") for _, doc in documents for lib in doc["imports"] or [] for f in lib["functions"]
    )
    assert any(
        fn["forwarder"] for _, doc in documents if doc["exports"] for fn in doc["exports"]["functions"]
    )
    assert any(doc["overlay"] for _, doc in documents)


def test_every_field_equals_what_pefile_reads(documents):
    mismatches = []
    for path, doc in documents:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(
            directories=[pefile.DIRECTORY_ENTRY[name] for name in (
                "IMAGE_DIRECTORY_ENTRY_IMPORT", "IMAGE_DIRECTORY_ENTRY_EXPORT", "IMAGE_DIRECTORY_ENTRY_SECURITY")]
        )
        data = pe.__data__

        def check(field, ours, theirs):
            if ours != theirs:
                mismatches.append(f"{path}: {field}: morvane {ours!r}, pefile {theirs!r}")

        check("pe_signature", doc["pe_signature"], True)
        for field, (header, name) in HEADER_FIELDS.items():
            check(field, doc[field], getattr(getattr(pe, header), name))

        # pefile leaves out descriptors without functions; the import hash
        # covers only functions, so both read the same list.
        ours = None if doc["imports"] is None else [
            (lib["dll"], lib["functions"]) for lib in doc["imports"] if lib["functions"]]
        check("imports", ours or None, pefile_imports(pe) or None)
        check("imphash", doc["imphash"] or "", pe.get_imphash())

        exports = pefile_exports(pe)
        if doc["exports"] is None or exports is None:
            check("exports", doc["exports"], exports)
        else:
            check("exports name", doc["exports"]["name"], exports[0])
            ordinals = [f["ordinal"] for f in doc["exports"]["functions"]]
            check("exports in ordinal order", ordinals, sorted(ordinals))
            check("exports", {f["ordinal"]: (f["name"], f["forwarder"]) for f in doc["exports"]["functions"]},
                  exports[1])

        start = pe.get_overlay_data_start_offset()
        if start is None or doc["overlay"] is None:
            check("overlay", doc["overlay"], start)
        else:
            overlay = doc["overlay"]
            check("overlay offset", overlay["offset"], start)
            check("overlay size", overlay["size"], len(data) - start)
            counts = numpy.bincount(numpy.frombuffer(data[start:], dtype=numpy.uint8), minlength=256).tolist()
            check("overlay counts", overlay["counts"], counts)
            entropy, chi_square = entropy_and_chi_square(counts)
            check("overlay entropy", math.isclose(overlay["entropy"], entropy, rel_tol=1e-12, abs_tol=1e-12), True)
            check("overlay chi_square", math.isclose(overlay["chi_square"], chi_square, rel_tol=1e-12), True)

        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4] if len(pe.OPTIONAL_HEADER.DATA_DIRECTORY) > 4 else None
        certificate = None
        if security and security.VirtualAddress and security.Size and \
                security.VirtualAddress + security.Size <= len(data):
            certificate = {"offset": security.VirtualAddress, "size": security.Size}
        check("certificate", doc["certificate"], certificate)

        for h in doc["histograms"]:
            if h["counts"] is None:
                check(f"histogram {h['number']} chi_square", h["chi_square"], None)
            else:
                _, chi_square = entropy_and_chi_square(h["counts"])
                check(f"histogram {h['number']} chi_square",
                      math.isclose(h["chi_square"], chi_square, rel_tol=1e-12), True)
    assert not mismatches, f"{len(mismatches)} mismatches:\n" + "\n".join(mismatches[:40])


def run_json(path):
    result = subprocess.run([os.environ["MORVANE"], "-n", "-j", str(path)], capture_output=True, check=True)
    return json.loads(result.stdout)


def image_with_imports(libraries):
    """A PE32+ file with one section (.idata, RVA 0x1000, raw data at 0x200)
    that holds an import directory importing `libraries`: [(name,
    [ordinal, ...])], every function by ordinal."""
    import struct
    section = bytearray(0x4000)
    descriptors = 0
    names = 0x200
    thunks = 0x800
    for library, ordinals in libraries:
        struct.pack_into("<IIIII", section, descriptors, 0x1000 + thunks, 0, 0, 0x1000 + names, 0x1000 + thunks)
        descriptors += 20
        section[names:names + len(library) + 1] = library.encode() + b"\0"
        names += len(library) + 1
        for ordinal in ordinals:
            struct.pack_into("<Q", section, thunks, (1 << 63) | ordinal)
            thunks += 8
        thunks += 8  # the zero entry
    header = bytearray(0x200)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 60, 0x80)
    header[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", header, 0x84, 0x8664, 1, 0, 0, 0, 0xF0, 0x2022)
    optional = 0x98
    struct.pack_into("<HBBIIIII", header, optional, 0x20B, 14, 0, len(section), 0, 0, 0x1000, 0x1000)
    struct.pack_into("<QII", header, optional + 24, 0x180000000, 0x1000, 0x200)
    struct.pack_into("<HHHHHHI", header, optional + 40, 6, 0, 0, 0, 6, 0, 0)
    struct.pack_into("<IIIHH", header, optional + 56, 0x1000 + len(section), 0x200, 0, 3, 0x160)
    struct.pack_into("<QQQQII", header, optional + 72, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    struct.pack_into("<II", header, optional + 112 + 8, 0x1000, descriptors + 20)
    table = optional + 0xF0
    header[table:table + 8] = b".idata\0\0"
    struct.pack_into("<IIIIIIHHI", header, table + 8, len(section), 0x1000, len(section), 0x200, 0, 0, 0, 0,
                     0xC0000040)
    return bytes(header) + bytes(section)


def test_ordinal_imports_of_the_known_libraries_hash_as_pefile_hashes_them(tmp_path):
    import ordlookup
    ws2_32 = sorted(ordlookup.ords[b"ws2_32.dll"]) + [999, 60000]
    oleaut32 = sorted(ordlookup.ords[b"oleaut32.dll"]) + [1, 1000]
    path = tmp_path / "ordinals.exe"
    path.write_bytes(image_with_imports([
        ("WS2_32.dll", ws2_32), ("oleaut32.DLL", oleaut32), ("wsock32.dll", list(range(1, 40)) + [1100, 1140]),
        ("ws2_32", [3, 4]), ("kernel32.dll", [1, 2, 3]), ("OLEAUT32.ocx", [2, 3]),
    ]))
    doc = run_json(path)
    pe = pefile.PE(str(path))
    assert pefile_imports(pe) is not None and len(pefile_imports(pe)) == 6
    assert [(lib["dll"], lib["functions"]) for lib in doc["imports"]] == pefile_imports(pe)
    assert doc["imphash"] == pe.get_imphash()


def test_the_certificate_table_against_pefile(tmp_path):
    source = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/notepad.exe"
    if not os.path.exists(source):
        source = corpus()[0]
    original = open(source, "rb").read()
    entry = pefile.PE(data=original, fast_load=True).OPTIONAL_HEADER.DATA_DIRECTORY[4].get_file_offset()
    cases = [
        ("at the end of the file", len(original), 0x100, 0x100),
        ("past the end of the file", len(original), 0x101, 0x100),
        ("inside the file, before the end", len(original) - 0x40, 0x40, 0x80),
    ]
    for label, offset, size, appended in cases:
        data = bytearray(original + b"\x30" * appended)
        data[entry:entry + 8] = offset.to_bytes(4, "little") + size.to_bytes(4, "little")
        path = tmp_path / "signed.exe"
        path.write_bytes(bytes(data))
        doc = run_json(path)
        pe = pefile.PE(str(path), fast_load=True)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
        inside = security.VirtualAddress + security.Size <= len(data)
        expected = {"offset": security.VirtualAddress, "size": security.Size} if inside else None
        assert doc["certificate"] == expected, label
        assert (doc["overlay"] or {}).get("offset") == pe.get_overlay_data_start_offset(), label
    assert doc["certificate"] is not None
