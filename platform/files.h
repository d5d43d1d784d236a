// Files by path and a bounds-checked little-endian reader.
//
// Offsets coming from a file are untrusted: every position is a signed 64-bit
// value, and bytes before the start or past the end of the file read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/byte_source.h"

namespace morvane {

// Which file an open file or a path is, on its device: two names or
// descriptors with the same identity are the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;  // false: not known, equal to nothing
  bool SameFileAs(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

// The part of the range [offset, offset + size) that lies inside a file of
// `length` bytes: `count` bytes from `from`, which is `skip` bytes into the
// range. Computed without overflow for any offset and size; count is 0 when
// nothing of the range is inside.
struct RangeInFile {
  std::int64_t from = 0;
  std::uint64_t skip = 0;
  std::uint64_t count = 0;
};
inline RangeInFile PartInsideFile(std::int64_t offset, std::uint64_t size, std::int64_t length) {
  RangeInFile part;
  part.from = offset < 0 ? 0 : offset;
  if (part.from >= length) return part;
  // Unsigned 64-bit differences of values in [INT64_MIN, INT64_MAX] cannot
  // overflow here.
  part.skip = static_cast<std::uint64_t>(part.from) - static_cast<std::uint64_t>(offset);
  if (part.skip >= size) return part;
  const std::uint64_t want = size - part.skip;
  const std::uint64_t avail = static_cast<std::uint64_t>(length - part.from);
  part.count = want < avail ? want : avail;
  return part;
}

inline constexpr std::int64_t kFileMissing = -1;    // "" or nothing there
inline constexpr std::int64_t kFileDirectory = -2;  // a directory

// Size in bytes of the file named by `path`, or kFileMissing / kFileDirectory.
std::int64_t FileSize(const std::string& path);

// A file opened for reading. Reads never fail loudly: whatever is not in the
// file (before offset 0, past the end, or after a read error) reads as zero.
class InputFile final : public ByteSource {
 public:
  InputFile() = default;
  explicit InputFile(const std::string& path) { Open(path); }
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when the file cannot be opened for reading, or is a directory
  // or (Windows) no disk file; OpenError() then tells why.
  bool Open(const std::string& path);
  void Close();
  // The system's error code for the latest failed Open (errno on POSIX, a
  // Windows error code on Windows); 0 after one that succeeded.
  int OpenError() const { return open_error_; }
  bool IsOpen() const { return handle_ != kNoHandle; }
  // Length of the file at the time it was opened (0 when not open).
  std::int64_t Length() const override { return length_; }
  // Which file was opened (not known when not open).
  const FileIdentity& Identity() const { return identity_; }

  // Reads up to `size` bytes at the absolute `offset` (0 or more) without
  // moving a shared file position, so several threads may read one open
  // file at once. Returns the number of bytes read, 0 at the end of the
  // file, -1 on a read error or when the file is not open (interrupted
  // reads are retried).
  std::int64_t ReadSome(std::int64_t offset, void* out, std::size_t size) const override;

 private:
  // The system's own handle of the open file, kept here and handed to no
  // one: a descriptor on POSIX systems, a HANDLE on Windows. Both systems
  // use -1 for none.
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  std::int64_t length_ = 0;
  FileIdentity identity_;
  int open_error_ = 0;
};

// Which file `path` names now, following links; not known when nothing is
// there or the system cannot tell.
FileIdentity PathIdentity(const std::string& path);

// Reads one text line from the start of `text` at `*pos`; a line ends at
// CR LF, LF, CR or a zero byte, which are not part of it. Advances *pos past
// the end mark. Past the end of the text it yields "".
std::string ReadTextLine(const std::string& text, std::size_t* pos);

// Reads a whole (small) file into `out`; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* out, std::size_t limit);

// Removes the file `path` names (not what a link there points to). A file
// marked read-only goes too, as it does on POSIX, where a file's own mode
// does not keep it from being removed.
bool DeleteFile(const std::string& path);

// How this platform names files. Windows: names are Unicode text, handed to
// the system as UTF-16 (UTF-8 inside the program), and names that differ
// only in letter case name the same file. POSIX: names are bytes, compared
// as they are.
bool FileNamesAreUnicode();
bool FileNamesIgnoreCase();

// Writes all of data[0..size) to `fd`, retrying short writes and EINTR.
// False when the descriptor stops taking bytes.
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace morvane
