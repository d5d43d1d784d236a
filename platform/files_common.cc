// The parts of the file facility that are the same on every platform: the
// bounds-checked little-endian reader on top of ByteSource::ReadSome, memory
// as a byte source, and text lines.
#include <cstring>

#include "platform/files.h"

namespace morvane {

// The result counts only bytes really read; a source that stops early still leaves the rest of the
// buffer zero, not stale.
std::size_t ByteSource::ReadAt(std::int64_t offset, void* out, std::size_t size) const {
  auto* dst = static_cast<unsigned char*>(out);
  if (size > 0) std::memset(dst, 0, size);
  if (size == 0) return 0;
  // Everything outside the input stays zero (a file that is not open has
  // length 0).
  const RangeInFile part = PartInsideFile(offset, size, Length());
  if (part.count == 0) return 0;
  const std::int64_t from = part.from;
  const std::uint64_t skip = part.skip;
  const std::int64_t to = from + static_cast<std::int64_t>(part.count);
  std::size_t got = 0;
  for (std::int64_t pos = from; pos < to;) {
    // ReadSome may deliver less than asked, so each pass places its bytes after the earlier ones:
    // with skip 2, from 0 and pos 3 they go to dst + 5.
    const std::int64_t n = ReadSome(pos, dst + skip + static_cast<std::uint64_t>(pos - from),
                                    static_cast<std::size_t>(to - pos));
    if (n <= 0) break;
    pos += n;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The count is dropped, so an offset outside the source gives 0, the same as a stored zero byte.
std::uint8_t ByteSource::ReadU8(std::int64_t offset) const {
  std::uint8_t b = 0;
  ReadAt(offset, &b, 1);
  return b;
}

std::uint16_t ByteSource::ReadU16(std::int64_t offset) const {
  std::uint8_t b[2];
  ReadAt(offset, b, 2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ByteSource::ReadU32(std::int64_t offset) const {
  std::uint8_t b[4];
  ReadAt(offset, b, 4);
  // Widened before shifting: a byte of 0x80 or more shifted left by 24 would not fit a signed int.
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::int64_t MemoryBytes::ReadSome(std::int64_t offset, void* out, std::size_t size) const {
  const auto length = static_cast<std::int64_t>(size_);
  if (offset < 0 || offset >= length || size == 0) return 0;
  const auto left = static_cast<std::uint64_t>(length - offset);
  const std::size_t n = size < left ? size : static_cast<std::size_t>(left);
  std::memcpy(out, data_ + offset, n);
  return static_cast<std::int64_t>(n);
}

// At the end of the text this returns an empty string, as for a blank line, but leaves `*pos`
// unmoved.
std::string ReadTextLine(const std::string& text, std::size_t* pos) {
  std::size_t i = *pos;
  if (i >= text.size()) return "";
  const std::size_t start = i;
  while (i < text.size() && text[i] != '\r' && text[i] != '\n' && text[i] != '\0') ++i;
  std::string line = text.substr(start, i - start);
  if (i < text.size()) {
    // CR LF is one ending: in "a\r\nb" the scan stops at 1 and the next line starts at 3.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    ++i;
  }
  *pos = i;
  return line;
}

bool ReadWholeFile(const std::string& path, std::string* out, std::size_t limit) {
  InputFile file;
  if (!file.Open(path)) return false;
  const std::int64_t length = file.Length();
  // A longer file is cut to its first `limit` bytes and still succeeds; a negative length counts
  // as empty.
  const std::size_t n = length < 0 ? 0 : (static_cast<std::uint64_t>(length) > limit ? limit : static_cast<std::size_t>(length));
  out->assign(n, '\0');
  return file.ReadAt(0, out->data(), n) == n;
}

}  // namespace morvane
