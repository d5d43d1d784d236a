/*
 * Provides POSIX file access by path: sizes, positioned reads, deletion and complete writes.
 * InputFile::Open records descriptor, length and identity together, and Close resets all three.
 * ReadAt clips each request to the recorded length and zero-fills the rest; the fixed-width
 * readers build on it, so an offset outside the file yields zeros, not an error.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvane {

std::int64_t FileSize(const std::string& path) {
  if (path.empty()) return kFileMissing;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return kFileMissing;
  if (S_ISDIR(st.st_mode)) return kFileDirectory;
  return static_cast<std::int64_t>(st.st_size);
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
  // Reopening must not leak the previous descriptor, and a failed Open leaves the object closed
  // with length 0.
  Close();
  if (path.empty()) return false;
  // O_NONBLOCK: a named pipe given as the input must not hang the run; it
  // has no bytes to count, like any other file of length 0.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  // Asking the descriptor, not the path, ties length and identity to the file actually opened. A
  // directory opens read-only without error, so it is rejected here.
  if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    return false;
  }
  length_ = static_cast<std::int64_t>(st.st_size);
  identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  length_ = 0;
  identity_ = {};
}

std::size_t InputFile::ReadAt(std::int64_t offset, void* out, std::size_t size) {
  auto* dst = static_cast<unsigned char*>(out);
  // Zeroing first lets every early return and short read below leave valid zeros.
  if (size > 0) std::memset(dst, 0, size);
  if (fd_ < 0 || size == 0) return 0;
  // Overlap of [offset, offset + size) with [0, length); everything else
  // stays zero. Unsigned 64-bit differences cannot overflow here.
  const std::int64_t from = offset < 0 ? 0 : offset;
  if (from >= length_) return 0;
  // Offset -2, size 4, length 10: from is 0, skip 2, want 2, so file bytes 0 and 1 land in dst[2]
  // and dst[3].
  const std::uint64_t skip = static_cast<std::uint64_t>(from) - static_cast<std::uint64_t>(offset);
  if (skip >= size) return 0;
  const std::uint64_t want = size - skip;
  const std::uint64_t avail = static_cast<std::uint64_t>(length_ - from);
  const std::int64_t to = from + static_cast<std::int64_t>(want < avail ? want : avail);
  std::size_t got = 0;
  for (std::int64_t pos = from; pos < to;) {
    const ssize_t n = ::pread(fd_, dst + skip + static_cast<std::uint64_t>(pos - from), static_cast<std::size_t>(to - pos), pos);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the file has shrunk since Open; the rest stays zero and `got` shows the
    // shortfall.
    if (n <= 0) break;
    pos += n;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::uint8_t InputFile::ReadU8(std::int64_t offset) {
  std::uint8_t b = 0;
  ReadAt(offset, &b, 1);
  return b;
}

std::uint16_t InputFile::ReadU16(std::int64_t offset) {
  std::uint8_t b[2];
  ReadAt(offset, b, 2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t InputFile::ReadU32(std::int64_t offset) {
  std::uint8_t b[4];
  ReadAt(offset, b, 4);
  // Widening before the shift keeps a top byte of 0x80 or more out of a signed int's sign bit.
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::string ReadTextLine(const std::string& text, std::size_t* pos) {
  std::size_t i = *pos;
  // An empty line also returns "", but it advances *pos; here *pos stays put, so compare it with
  // text.size() to detect the end.
  if (i >= text.size()) return "";
  const std::size_t start = i;
  while (i < text.size() && text[i] != '\r' && text[i] != '\n' && text[i] != '\0') ++i;
  std::string line = text.substr(start, i - start);
  if (i < text.size()) {
    // CR LF counts as one end mark: in "a\r\nb" the position moves from 0 to 3, not to an empty
    // line at 2.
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
  // A file longer than `limit` is cut to its first `limit` bytes and still counts as success.
  const std::size_t n = length < 0 ? 0 : (static_cast<std::uint64_t>(length) > limit ? limit : static_cast<std::size_t>(length));
  out->assign(n, '\0');
  return file.ReadAt(0, out->data(), n) == n;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    // Treating 0 as failure keeps the loop from spinning without progress.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace morvane
