/*
 * Turns a layout that has already been read into import and export lists, an import hash and two
 * byte ranges. Each list reader finds its table with Directory, then sends its reads through its
 * own RvaReader, which maps an address to a file offset and has BlockReader copy the bytes out of
 * cached blocks. That RvaReader also holds the name budget, so the strings of one directory draw
 * on it in the order they are read. The two range functions use the layout alone. An unreadable
 * entry shortens a list or leaves a name empty or missing, and what was gathered before it is
 * kept.
 */
#include "core/pe/pe_directories.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/byte_source.h"
#include "platform/sha256.h"

namespace morvane {
namespace {

constexpr std::uint32_t kImportDescriptorSize = 20;
constexpr std::uint32_t kExportDirectorySize = 40;

// Reads small pieces of a file through a few cached blocks: the thunks,
// names and tables of the directories lie close together, so a directory
// of thousands of entries costs a few dozen reads.
class BlockReader {
 public:
  explicit BlockReader(const ByteSource& file) : file_(file) {}

  // Fills out[0..size) from [offset, offset + size); false (and nothing
  // read) when any of those bytes lies outside the file.
  bool Read(std::int64_t offset, void* out, std::size_t size) {
    // The order of the tests matters: once offset is known to be between 0 and the length, the
    // subtraction cannot go negative, and comparing the remainder with size avoids an offset +
    // size that could overflow.
    if (offset < 0 || offset > file_.Length() || static_cast<std::uint64_t>(file_.Length() - offset) < size) {
      return false;
    }
    auto* to = static_cast<unsigned char*>(out);
    while (size > 0) {
      const Block& block = Fetch(offset - offset % kBlockSize);
      const auto at = static_cast<std::size_t>(offset % kBlockSize);
      // A request that crosses a block border is copied in pieces. With offset 4090 and size 20,
      // the first pass takes 6 bytes from block 0 and the second takes 14 from block 4096.
      const std::size_t piece = std::min(size, kBlockSize - at);
      std::memcpy(to, block.bytes.data() + at, piece);
      to += piece;
      offset += static_cast<std::int64_t>(piece);
      size -= piece;
    }
    return true;
  }

  // The zero-terminated string at `offset`, cut at kMaxPeName bytes or the
  // end of the file; nothing when `offset` lies outside the file.
  std::optional<std::string> String(std::int64_t offset) {
    if (offset < 0 || offset >= file_.Length()) return std::nullopt;
    std::string text;
    while (text.size() < kMaxPeName && offset < file_.Length()) {
      const Block& block = Fetch(offset - offset % kBlockSize);
      const auto at = static_cast<std::size_t>(offset % kBlockSize);
      // The last block of a file is usually only partly filled. Counting just its stored bytes
      // keeps the zero padding out of the search, so an unterminated string ends at the end of the
      // file.
      const std::size_t stored = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(kBlockSize), file_.Length() - block.offset));
      const std::size_t piece = std::min(stored - at, kMaxPeName - text.size());
      const auto* from = block.bytes.data() + at;
      const void* zero = std::memchr(from, 0, piece);
      if (zero != nullptr) {
        text.append(reinterpret_cast<const char*>(from), static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - from));
        return text;
      }
      text.append(reinterpret_cast<const char*>(from), piece);
      offset += static_cast<std::int64_t>(piece);
    }
    return text;
  }

 private:
  static constexpr std::size_t kBlockSize = 4096;
  static constexpr std::size_t kBlocks = 4;
  struct Block {
    // Fetch is asked only for multiples of the block size from 0 up, so -1 marks a slot that
    // matches no request.
    std::int64_t offset = -1;
    std::array<unsigned char, kBlockSize> bytes{};
  };

  // Returns the block starting at `offset`, which must be a multiple of kBlockSize. On a miss the
  // slots are overwritten in turn, whatever their recent use, so the reference is good only until
  // later calls reuse its slot; callers copy out what they need before fetching again.
  const Block& Fetch(std::int64_t offset) {
    for (const Block& block : blocks_) {
      if (block.offset == offset) return block;
    }
    Block& block = blocks_[next_];
    next_ = (next_ + 1) % kBlocks;
    block.offset = offset;
    // Bytes past the end of the file (or that could not be read) are zero.
    file_.ReadAt(offset, block.bytes.data(), block.bytes.size());
    return block;
  }

  // Held by reference, so the file must outlive the reader.
  const ByteSource& file_;
  std::array<Block, kBlocks> blocks_;
  std::size_t next_ = 0;
};

std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t U64(const unsigned char* p) { return U32(p) | (std::uint64_t{U32(p + 4)} << 32); }

// Reads the structures of one directory by relative virtual address.
class RvaReader {
 public:
  RvaReader(const ByteSource& file, const FileLayout& layout) : reader_(file), layout_(layout) {}

  // The `size` bytes at `rva`, all from one mapping and inside the file.
  bool Read(std::uint32_t rva, void* out, std::size_t size) {
    const auto mapped = MapRva(layout_, rva, &last_);
    return mapped && mapped->available >= size && reader_.Read(mapped->offset, out, size);
  }

  // The name at `rva`; nothing when it lies outside the file or the
  // names read so far have used up kMaxPeNameBytes.
  std::optional<std::string> String(std::uint32_t rva) {
    // The budget is tested before the read and charged after it, so the name that crosses the
    // limit is cut to what is left and later calls return nothing. Only the start of the name has
    // to map: its bytes are then read on in file order, without regard to mapped->available.
    if (name_bytes_left_ == 0) return std::nullopt;
    const auto mapped = MapRva(layout_, rva, &last_);
    if (!mapped) return std::nullopt;
    auto text = reader_.String(mapped->offset);
    if (text) {
      if (text->size() > name_bytes_left_) text->resize(name_bytes_left_);
      name_bytes_left_ -= text->size();
    }
    return text;
  }

  // True once the names have used up kMaxPeNameBytes.
  bool NamesUsedUp() const { return name_bytes_left_ == 0; }

 private:
  std::size_t name_bytes_left_ = kMaxPeNameBytes;
  BlockReader reader_;
  const FileLayout& layout_;
  // The span that matched last, which MapRva tries first. Neighbouring entries tend to share a
  // section, so most lookups can skip the search through the spans.
  std::size_t last_ = 0;
};

// The directory entry at `index`, or null without a PE signature, when the header lists fewer
// directories, or when the address is 0. The size is not looked at, so callers that depend on it
// check it themselves. The pointer refers into `layout`.
const DataDirectory* Directory(const FileLayout& layout, std::size_t index) {
  if (!layout.pe_signature || index >= layout.directories.size()) return nullptr;
  const DataDirectory& directory = layout.directories[index];
  return directory.virtual_address != 0 ? &directory : nullptr;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

struct OrdinalName {
  const char* library;
  std::uint32_t ordinal;
  const char* name;
};

constexpr OrdinalName kOrdinalNames[] = {
#include "core/pe/ordinal_names.inc"
};

}  // namespace

const char* KnownOrdinalName(const std::string& library, std::uint32_t ordinal) {
  // The table is ordered by library and ordinal.
  const auto* end = std::end(kOrdinalNames);
  // The comparison must follow the same order as the table, library first and ordinal second, or
  // the binary search misses entries. lower_bound yields the first entry not below the key, so
  // equality is still tested afterwards.
  const auto* found = std::lower_bound(std::begin(kOrdinalNames), end, std::pair<std::string_view, std::uint32_t>(library, ordinal),
                                       [](const OrdinalName& entry, const std::pair<std::string_view, std::uint32_t>& key) {
                                         const std::string_view name = entry.library;
                                         return name < key.first || (name == key.first && entry.ordinal < key.second);
                                       });
  if (found == end || found->library != library || found->ordinal != ordinal) return nullptr;
  return found->name;
}

// Joins "library.function" pairs with commas, in lower case and in import order, and takes the MD5
// of the text. KERNEL32.dll with ExitProcess and Sleep gives
// "kernel32.exitprocess,kernel32.sleep". Order counts, so sorting the lists would change the hash.
// A library without functions adds nothing.
std::string ImportHash(const std::vector<ImportedLibrary>& libraries) {
  std::string text;
  bool first = true;
  for (const ImportedLibrary& library : libraries) {
    const std::string full = LowerAscii(library.dll);
    std::string stem = full;
    const auto dot = stem.rfind('.');
    if (dot != std::string::npos) {
      const std::string_view extension = std::string_view(stem).substr(dot + 1);
      // Only these three endings are dropped; any other stays part of the library's name. The
      // ordinal lookup below uses `full`, because the table's libraries keep their extension.
      if (extension == "dll" || extension == "ocx" || extension == "sys") stem.resize(dot);
    }
    for (const ImportedFunction& function : library.functions) {
      std::string name = function.name;
      // A function imported by ordinal hashes by its name where the
      // library's names are known, else as "ord{N}".
      if (function.ordinal) {
        const char* known = KnownOrdinalName(full, *function.ordinal);
        name = known != nullptr ? known : "ord" + std::to_string(*function.ordinal);
      }
      if (!first) text += ',';
      first = false;
      text += stem;
      text += '.';
      text += LowerAscii(name);
    }
  }
  return Md5Hex(text.data(), text.size());
}

std::optional<PeImports> ReadPeImports(const ByteSource& file, const FileLayout& layout) {
  const DataDirectory* directory = Directory(layout, kImportDirectory);
  if (directory == nullptr) return std::nullopt;
  RvaReader reader(file, layout);
  const std::uint32_t entry_size = layout.pe32_plus ? 8 : 4;
  // The top bit of a thunk marks an import by ordinal: bit 63 in PE32+, bit 31 otherwise. One less
  // than the flag is the mask for all the bits below it.
  const std::uint64_t ordinal_flag = layout.pe32_plus ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31;
  const std::uint64_t address_mask = ordinal_flag - 1;
  PeImports imports;
  std::size_t functions_left = kMaxImportedFunctions;
  // Kept in 64 bits so that stepping past the last descriptor cannot wrap to a low address; the
  // loop condition guarantees that the narrowing cast below loses nothing.
  std::uint64_t rva = directory->virtual_address;
  for (std::size_t d = 0; d < kMaxImportDescriptors && !reader.NamesUsedUp() && rva <= 0xFFFFFFFFu - kImportDescriptorSize;
       ++d) {
    unsigned char raw[kImportDescriptorSize];
    if (!reader.Read(static_cast<std::uint32_t>(rva), raw, sizeof raw)) break;
    if (std::all_of(std::begin(raw), std::end(raw), [](unsigned char c) { return c == 0; })) break;
    rva += kImportDescriptorSize;
    const std::uint32_t lookup = U32(raw);
    const std::uint32_t name = U32(raw + 12);
    const std::uint32_t address_table = U32(raw + 16);
    ImportedLibrary& library = imports.libraries.emplace_back();
    library.dll = reader.String(name).value_or("");
    // The import lookup table, or the address table when there is none.
    std::uint64_t thunk = lookup;
    unsigned char first[8] = {};
    // The lookup table is tried by its first entry: if that is unreadable or zero, the address
    // table is walked instead.
    if (thunk == 0 || !reader.Read(lookup, first, entry_size) || std::all_of(first, first + entry_size, [](unsigned char c) { return c == 0; })) {
      thunk = address_table;
    }
    // The function limit is shared by all libraries. Once it is used up this loop no longer runs,
    // but the outer one goes on, so later libraries are still listed, without functions.
    while (functions_left > 0 && !reader.NamesUsedUp() && thunk != 0 && thunk <= 0xFFFFFFFFu - entry_size) {
      unsigned char entry[8] = {};
      if (!reader.Read(static_cast<std::uint32_t>(thunk), entry, entry_size)) break;
      const std::uint64_t value = entry_size == 8 ? U64(entry) : U32(entry);
      if (value == 0) break;
      thunk += entry_size;
      --functions_left;
      if (value & ordinal_flag) {
        // In PE32 a value of 0x80000010 is ordinal 16; only the low 16 bits count.
        library.functions.push_back({"", static_cast<std::uint16_t>(value & 0xFFFF)});
        continue;
      }
      // The hint/name entry: a 16-bit hint, then the name.
      const std::uint64_t hint_name = value & address_mask;
      // Adding 2 to skip the hint must stay within 32 bits. An entry beyond that is left out of
      // the list and the hash, though it has already been counted against the limit.
      if (hint_name > 0xFFFFFFFFu - 2) continue;
      library.functions.push_back({reader.String(static_cast<std::uint32_t>(hint_name + 2)).value_or(""), std::nullopt});
    }
  }
  if (imports.libraries.empty()) return std::nullopt;
  imports.imphash = ImportHash(imports.libraries);
  return imports;
}

std::optional<PeExports> ReadPeExports(const ByteSource& file, const FileLayout& layout) {
  const DataDirectory* directory = Directory(layout, kExportDirectory);
  if (directory == nullptr) return std::nullopt;
  RvaReader reader(file, layout);
  unsigned char raw[kExportDirectorySize];
  if (!reader.Read(directory->virtual_address, raw, sizeof raw)) return std::nullopt;
  PeExports exports;
  exports.name = reader.String(U32(raw + 12));
  const std::uint32_t base = U32(raw + 16);
  const std::size_t function_count = std::min<std::size_t>(U32(raw + 20), kMaxExportedFunctions);
  const std::size_t name_count = std::min<std::size_t>(U32(raw + 24), kMaxExportedFunctions);
  const std::uint32_t functions = U32(raw + 28);
  const std::uint32_t names = U32(raw + 32);
  const std::uint32_t name_ordinals = U32(raw + 36);

  // The export address table, as far as it can be read.
  std::vector<std::uint32_t> addresses;
  for (std::size_t i = 0; i < function_count; ++i) {
    unsigned char entry[4];
    const std::uint64_t at = std::uint64_t{functions} + 4 * i;
    // Stops at the first unreadable entry instead of skipping it, because a position in
    // `addresses` is also the export's index and must not shift.
    if (at > 0xFFFFFFFFu || !reader.Read(static_cast<std::uint32_t>(at), entry, 4)) break;
    addresses.push_back(U32(entry));
  }
  std::vector<std::optional<std::string>> function_names(addresses.size());
  for (std::size_t i = 0; i < name_count; ++i) {
    unsigned char index[2];
    unsigned char pointer[4];
    const std::uint64_t index_at = std::uint64_t{name_ordinals} + 2 * i;
    const std::uint64_t pointer_at = std::uint64_t{names} + 4 * i;
    if (index_at > 0xFFFFFFFFu || pointer_at > 0xFFFFFFFFu ||
        !reader.Read(static_cast<std::uint32_t>(index_at), index, 2) ||
        !reader.Read(static_cast<std::uint32_t>(pointer_at), pointer, 4)) {
      break;
    }
    const std::size_t slot = static_cast<std::size_t>(index[0]) | (static_cast<std::size_t>(index[1]) << 8);
    // The stored value is an index into the address table, without the ordinal base. When several
    // names share a slot the first one read is kept, and indexes past the addresses read are
    // ignored.
    if (slot < function_names.size() && !function_names[slot]) function_names[slot] = reader.String(U32(pointer));
  }
  const std::uint64_t directory_end = std::uint64_t{directory->virtual_address} + directory->size;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // An empty slot is no export but still uses up its ordinal: with base 5 and slot 1 empty,
    // slots 0 and 2 become ordinals 5 and 7.
    if (addresses[i] == 0) continue;
    ExportedFunction& function = exports.functions.emplace_back();
    function.ordinal = std::uint64_t{base} + i;
    function.name = std::move(function_names[i]);
    // An address inside the export directory itself points to a forwarder string, not to code. For
    // a directory at 0x3000 of size 0x200, 0x3150 is a forwarder and 0x1000 is not.
    if (addresses[i] >= directory->virtual_address && addresses[i] < directory_end) {
      function.forwarder = reader.String(addresses[i]);
    }
  }
  return exports;
}

std::optional<DataRange> OverlayRange(const FileLayout& layout) {
  if (!layout.pe_signature) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(layout.length);
  std::uint64_t end = 0;
  auto consider = [&](std::uint64_t offset, std::uint64_t size) {
    // A range that runs past the end of the file is ignored as a whole, not clipped. With a length
    // of 10000, a section at 1024 of size 8192 moves `end` to 9216, which leaves an overlay of 784
    // bytes.
    if (offset + size <= length && offset + size > end) end = offset + size;
  };
  consider(static_cast<std::uint64_t>(layout.optional_header), layout.optional_header_size);
  for (const SectionSpan& span : layout.spans) consider(span.pointer, span.raw_size);
  for (std::size_t i = 0; i < layout.directories.size(); ++i) {
    // This directory's address is already a file offset, so mapping it as an RVA would be wrong.
    // Leaving it out also means that a certificate table at the end of the file counts as overlay.
    if (i == kCertificateDirectory) continue;
    const DataDirectory& directory = layout.directories[i];
    if (const auto offset = RvaToOffset(layout, directory.virtual_address)) {
      consider(static_cast<std::uint64_t>(*offset), directory.size);
    }
  }
  if (end >= length) return std::nullopt;
  return DataRange{static_cast<std::int64_t>(end), static_cast<std::int64_t>(length - end)};
}

std::optional<DataRange> CertificateRange(const FileLayout& layout) {
  const DataDirectory* directory = Directory(layout, kCertificateDirectory);
  if (directory == nullptr || directory->size == 0) return std::nullopt;
  // The sum is taken in 64 bits so that two large 32-bit fields cannot wrap and pass the test. A
  // table that ends exactly at the end of the file is accepted.
  const std::uint64_t end = std::uint64_t{directory->virtual_address} + directory->size;
  if (end > static_cast<std::uint64_t>(layout.length)) return std::nullopt;
  return DataRange{directory->virtual_address, directory->size};
}

}  // namespace morvane
