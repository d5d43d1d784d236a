// The parts of a PE file that triage pivots on besides its sections: the
// import directory and its import hash, the export directory, the overlay
// (the bytes after everything the headers account for) and the certificate
// table. They are read from a layout read before (ReadPeLayout) and, for
// the two directories, through the open file: only the bytes they need,
// each position checked against the file, every count and string bounded,
// so a hostile file costs at most a few thousand small reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/pe/pe_probe.h"

namespace morvane {

class ByteSource;

// Bounds on what one file may make the readers do.
inline constexpr std::size_t kMaxImportDescriptors = 4096;
inline constexpr std::size_t kMaxImportedFunctions = 16384;  // over all descriptors
inline constexpr std::size_t kMaxExportedFunctions = 16384;
inline constexpr std::size_t kMaxPeName = 4096;  // a longer name is cut here
// The names of one directory together (imports, or exports with their
// forwarders) stop at this many bytes: the import list ends there, later
// export names read as missing.
inline constexpr std::size_t kMaxPeNameBytes = std::size_t{4} << 20;

// The import directory of a PE file, or nothing when the file has no
// "PE\0\0" signature, no import directory or no descriptor in it. The
// descriptor list ends at an all-zero descriptor, at one that lies outside
// the file or after kMaxImportDescriptors; a thunk list at a zero entry,
// outside the file or when the file's kMaxImportedFunctions are reached;
// both when the names have used up kMaxPeNameBytes.
std::optional<PeImports> ReadPeImports(const ByteSource& file, const FileLayout& layout);

// The import hash of `imports` (the field PeImports::imphash).
std::string ImportHash(const std::vector<ImportedLibrary>& libraries);

// The name of the function a library exports under `ordinal`, for the
// libraries whose functions are commonly imported by ordinal alone; null
// when it is not known. `library` is lower-case, with its extension.
const char* KnownOrdinalName(const std::string& library, std::uint32_t ordinal);

// The export directory of a PE file, or nothing when the file has no
// "PE\0\0" signature or export directory, or the directory lies outside
// the file.
std::optional<PeExports> ReadPeExports(const ByteSource& file, const FileLayout& layout);

// The overlay: from the largest end, inside the file, of the optional
// header (SizeOfOptionalHeader), every section's raw data and every data
// directory but the certificate table (mapped to a file offset) to the end
// of the file; nothing when that end is the end of the file or the file
// has no "PE\0\0" signature.
std::optional<DataRange> OverlayRange(const FileLayout& layout);

// The certificate table (data directory 4, whose address is a file offset)
// when it is not empty and lies inside the file.
std::optional<DataRange> CertificateRange(const FileLayout& layout);

}  // namespace morvane
