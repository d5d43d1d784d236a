/*
 * Looks up files by path and reads an open input through POSIX calls. Open checks the new
 * descriptor with fstat, then keeps its length and identity beside the handle; ReadSome reads at
 * explicit offsets, and Close resets all three but not the stored error. WriteAll shares none of
 * that state: it writes to a descriptor it is given and leaves it open.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/files_posix.h"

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
  Close();
  open_error_ = ENOENT;
  if (path.empty()) return false;
  // O_NONBLOCK: a named pipe given as the input must not hang the run; it
  // has no bytes to count, like any other file of length 0.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    open_error_ = errno;
    return false;
  }
  // Stored before the checks, so that Close can release the descriptor when they fail.
  handle_ = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // Taken before Close, whose own close call may change errno.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    Close();
    open_error_ = error;
    return false;
  }
  open_error_ = 0;
  length_ = static_cast<std::int64_t>(st.st_size);
  identity_ = IdentityOf(st);
  return true;
}

FileIdentity PathIdentity(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return IdentityOf(st);
}

void InputFile::Close() {
  if (IsOpen()) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
  length_ = 0;
  identity_ = {};
}

std::int64_t InputFile::ReadSome(std::int64_t offset, void* out, std::size_t size) const {
  if (!IsOpen() || offset < 0) return -1;
  for (;;) {
    // pread leaves the descriptor's file position alone, so reads do not disturb one another.
    const ssize_t n = ::pread(static_cast<int>(handle_), out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<std::int64_t>(n);
  }
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool FileNamesAreUnicode() { return false; }
bool FileNamesIgnoreCase() { return false; }

// One write may take only part of the data, so the loop goes on with the rest; size 0 succeeds
// without a call.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace morvane
