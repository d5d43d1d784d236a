// The analysis of one input: a file named by its path, or bytes the caller
// holds in memory. An analysis is a value: any number of them may live in
// one process, and different analyses may be made and read on different
// threads at once.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morvane/image.h"

namespace morvane {

// How often each byte value occurs: counts[v] for the value v.
using ByteCounts = std::array<std::uint64_t, 256>;

enum class AnalyzeStatus {
  kOk,
  kCantOpen,    // "", nothing there, a directory, or not readable
  kEmpty,       // 0 bytes
  kReadError,   // a read inside the file failed
  kCancelled,   // AnalyzeOptions::cancel became true
};

enum class HistogramKind { kFile, kSection, kRest };

// What one histogram image shows.
struct HistogramPlan {
  HistogramKind kind = HistogramKind::kFile;
  bool has_data = false;  // false: captions only, no plots
  ByteCounts counts{};
  std::u32string caption;
  std::int64_t percent = 0;
  // The range as the file describes it: the whole file; a section's
  // PointerToRawData and SizeOfRawData (sign-extended, so they may be
  // negative or lie past the end); the rest from the end of the last
  // section to the end of the file.
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::string section_name;  // a section's name as stored (8-bit), else ""
  // Sections only: the entry's VirtualAddress, VirtualSize and
  // Characteristics, and its full name: the long name from the COFF string
  // table (UTF-8, else Windows-1252) when there is one, else the caption.
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t characteristics = 0;
  std::u32string full_name;
};

// COFF and optional-header fields of a PE file: each is empty when the
// file has no "PE\0\0" signature or the field's bytes lie outside the
// file; an optional-header field is empty as well when its bytes lie
// outside SizeOfOptionalHeader.
struct PeHeaderFields {
  std::optional<std::uint16_t> machine;        // Machine, e_lfanew + 4
  std::optional<std::uint32_t> timestamp;      // TimeDateStamp, e_lfanew + 8
  std::optional<std::uint32_t> entry_point;    // AddressOfEntryPoint, optional header + 16
  std::optional<std::uint16_t> file_characteristics;     // Characteristics, e_lfanew + 22
  std::optional<std::uint16_t> number_of_sections;       // NumberOfSections, e_lfanew + 6
  std::optional<std::uint32_t> pointer_to_symbol_table;  // e_lfanew + 12
  std::optional<std::uint32_t> number_of_symbols;        // e_lfanew + 16
  std::optional<std::uint16_t> magic;                    // optional header + 0
  // ImageBase: 64 bits at optional header + 24 for PE32+ (Magic 0x20B),
  // else 32 bits at + 28.
  std::optional<std::uint64_t> image_base;
  std::optional<std::uint32_t> size_of_image;        // optional header + 56
  std::optional<std::uint32_t> size_of_headers;      // + 60
  std::optional<std::uint32_t> checksum;             // + 64
  std::optional<std::uint16_t> subsystem;            // + 68
  std::optional<std::uint16_t> dll_characteristics;  // + 70
};

// A file range whose bytes are counted: [offset, offset + size). Parts that
// lie outside the file count as zero bytes.
struct DataRange {
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// One imported function: by the name of its hint/name entry, or by
// ordinal (the low 16 bits of the thunk).
struct ImportedFunction {
  std::string name;  // "" when imported by ordinal
  std::optional<std::uint16_t> ordinal;
};

// One import descriptor: the library's name as stored, and its functions
// in thunk order.
struct ImportedLibrary {
  std::string dll;
  std::vector<ImportedFunction> functions;
};

struct PeImports {
  std::vector<ImportedLibrary> libraries;  // in directory order
  // The import hash, as 32 lower-case hex digits: the MD5 of
  // "library.function" for every imported function, joined by commas,
  // lower-case, the library without a .dll, .ocx or .sys extension, a
  // function imported by ordinal from oleaut32, ws2_32 or wsock32 by its
  // well-known name.
  std::string imphash;
};

// One function of the export address table.
struct ExportedFunction {
  std::uint64_t ordinal = 0;              // Base + its index in the table
  std::optional<std::string> name;        // from the name pointer table
  std::optional<std::string> forwarder;  // when its address lies in the directory
};

struct PeExports {
  std::optional<std::string> name;  // the directory's Name, when it can be read
  std::vector<ExportedFunction> functions;  // in ordinal order; address 0 left out
};

// The entropy along a file and its byte-entropy histogram.
struct EntropyProfile {
  // The window length W: point i covers bytes [i * W, min((i + 1) * W,
  // size)), the last one possibly shorter.
  std::int64_t window = 0;
  // Bits per byte (0 to 8) of each window's own bytes, in file order.
  std::vector<double> entropy;
  // Row-major 16 x 16: row r holds the summed high-nibble counts of the
  // windows whose nibble entropy put them at level r.
  std::array<std::uint64_t, 256> byte_entropy{};
};

// What the library keeps of an input for its own use (which file was read,
// its headers as read). Shared between copies of an analysis and never
// changed once made.
struct AnalysisDetails;

// Everything an analysis learned from its input, in one pass: drawing, the
// JSON document and the export work from this and never read the input
// again.
struct FileAnalysis {
  // The path as given (for bytes in memory: the name given for them).
  std::string path;
  std::int64_t size = 0;
  bool is_pe = false;
  std::vector<HistogramPlan> plans;  // in image-number order
  // Lower-case hex SHA-256 of the whole input, digested while it was
  // counted; "" when it was not asked for.
  std::string sha256;
  // The entropy along the whole input and its byte-entropy histogram, made
  // in the same pass as the whole input's counts; none when they were not
  // asked for (AnalyzeOptions::profile).
  std::optional<EntropyProfile> profile;
  // True when the input has a "PE\0\0" signature at e_lfanew; without it
  // every header field is empty.
  bool pe_signature = false;
  // The COFF and optional-header fields of a PE file.
  PeHeaderFields header;
  // The image number of the first section histogram whose section holds
  // the entry point.
  std::optional<std::size_t> entry_section;
  // Only when AnalyzeOptions::sha256 was asked for and the input has a PE
  // signature: the imports with their hash, the exports, the overlay with
  // its counts and the certificate table; each empty when the input has
  // none.
  std::optional<PeImports> imports;
  std::optional<PeExports> exports;
  std::optional<DataRange> overlay;
  ByteCounts overlay_counts{};
  std::optional<DataRange> certificate;
  // How the analysis ended.
  AnalyzeStatus status = AnalyzeStatus::kOk;
  // After kCantOpen or kReadError: the system's error code of the failed
  // open or read (errno on POSIX, a Windows error code on Windows); 0
  // otherwise, or when the system gave none. ErrorMessage tells it in words.
  int error = 0;
  std::shared_ptr<const AnalysisDetails> details;
};

struct AnalyzeOptions {
  // Digest the input (SHA-256) in the counting pass, for FileAnalysis::sha256,
  // and read the imports, exports, overlay and certificate table of a PE
  // input: what the JSON document needs.
  bool sha256 = false;
  // Make the entropy profile in the counting pass, for FileAnalysis::profile.
  bool profile = false;
  // Counting threads, the calling thread included: 0 as many as pay for
  // themselves on this machine; 1 the calling thread only (no thread is
  // started).
  unsigned threads = 0;
  // Bytes counted so far and in all. Called on the calling thread, at most
  // about ten times a second while counting runs, and once more at the end
  // of a successful analysis with done == total.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // When this becomes true, counting stops within a few milliseconds and the
  // analysis ends with kCancelled. Read from the counting threads.
  const std::atomic<bool>* cancel = nullptr;
};

// Analyses the file `path`: plan 0 is the whole file, then one plan per
// section-table entry that gets a histogram (at most 98), then the rest
// after the last section when there is any. Counts straight from the file
// in bounded memory; size, layout and counts all come from one open file.
AnalyzeStatus AnalyzeFile(const std::string& path, const AnalyzeOptions& options, FileAnalysis* analysis);

// The same analysis of data[0..size) as if it were a file at `name`: the
// captions, path and digest are those of such a file. The bytes are read
// where they lie and must stay unchanged until the call returns.
AnalyzeStatus AnalyzeBytes(const void* data, std::size_t size, const std::string& name, const AnalyzeOptions& options,
                           FileAnalysis* analysis);

// After a failed analysis: what failed and the system's reason, in its
// words ("can't open: No such file or directory", "empty file",
// "cancelled"); "" after kOk.
std::string ErrorMessage(const FileAnalysis& analysis);

// Draws the histogram of `plan` into `image`, reusing its pixel buffer,
// with the bars on `scale`.
void DrawPlan(const HistogramPlan& plan, Image& image, BarScale scale = BarScale::kLinear);
// Draws every histogram of `analysis`, image k from plan k.
HistogramImages DrawHistograms(const FileAnalysis& analysis, BarScale scale = BarScale::kLinear);

// -sum(p * log2(p)) over the byte values that occur, p = count / total
// count, in bits per byte (0 to 8). 0 when every count is 0.
double ByteEntropy(const ByteCounts& counts);

// The chi-square statistic of the counts against a uniform spread:
// sum((count - total / 256)^2 / (total / 256)) over the 256 values, as
// `ent` prints it. Near 255 for random bytes, far larger for compressed
// data and text. 0 when every count is 0.
double ByteChiSquare(const ByteCounts& counts);

}  // namespace morvane
