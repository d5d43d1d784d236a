#!/usr/bin/python3
"""The reference of bench/pe_triage.sh: imports and import hash of every
file named, with pefile (Debian python3-pefile), one JSON line per file."""
import json
import sys

import pefile

for path in sys.argv[1:]:
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    imports = [
        {"dll": entry.dll.decode("utf-8", "replace"),
         "functions": [f"ord{imp.ordinal}" if imp.import_by_ordinal else imp.name.decode("utf-8", "replace")
                       for imp in entry.imports]}
        for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    ]
    print(json.dumps({"file": path, "imports": imports, "imphash": pe.get_imphash()}))
