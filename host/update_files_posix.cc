#include "host/update_files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/files.h"

extern char** environ;

namespace morvane {
namespace {

bool IsTrusted(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Closes a descriptor on every way out of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Gives the descriptor away: it is no longer closed here.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool Close() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// Opens `path` for reading without following a symbolic link. O_NONBLOCK
// keeps a FIFO planted under the name from blocking the open; it has no
// effect on the regular files that pass the trust check afterwards.
int OpenTrusted(const std::string& path, struct stat* st) {
  if (path.empty()) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !IsTrusted(*st)) {
    ::close(fd);
    return -1;
  }
  return fd;
}


bool CopyContents(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

// Up to `size` bytes at `offset` of `fd`: the count read, 0 at the end,
// -1 on an error (interrupted reads are retried).
std::int64_t ReadAt(int fd, void* out, std::size_t size, std::int64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<std::int64_t>(n);
  }
}

// Reads at most `limit` bytes from the start of `fd` into `out`.
bool ReadFromStart(int fd, std::string* out, std::size_t limit) {
  std::string data;
  char buffer[4096];
  while (data.size() < limit) {
    const std::size_t want = limit - data.size() < sizeof buffer ? limit - data.size() : sizeof buffer;
    const std::int64_t n = ReadAt(fd, buffer, want, static_cast<std::int64_t>(data.size()));
    if (n < 0) return false;
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  *out = std::move(data);
  return true;
}

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that will really be replaced: a symbolic link is resolved so the
// installed program it points to is replaced, not the link.
std::string ResolveTarget(const std::string& target) {
  struct stat st {};
  if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  char resolved[PATH_MAX];
  if (!realpath(target.c_str(), resolved)) return "";
  return resolved;
}

}  // namespace

std::int64_t TrustedFileSize(const std::string& path) {
  if (path.empty()) return kFileMissing;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !IsTrusted(st)) return kFileMissing;
  return static_cast<std::int64_t>(st.st_size);
}

bool ReadTrustedFile(const std::string& path, std::string* out, std::size_t limit) {
  out->clear();
  struct stat st {};
  Descriptor file(OpenTrusted(path, &st));
  return file.get() >= 0 && ReadFromStart(file.get(), out, limit);
}

HeldFile::~HeldFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool HeldFile::Hold(const std::string& path) {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  struct stat opened {};
  Descriptor file(OpenTrusted(path, &opened));
  if (file.get() < 0) return false;
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  // The holder before may have finished its work meanwhile and removed the
  // file (or another file took its name): then there is nothing to hold.
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) return false;
  handle_ = file.Release();
  return true;
}

bool HeldFile::Read(std::string* out, std::size_t limit) {
  out->clear();
  return handle_ >= 0 && ReadFromStart(static_cast<int>(handle_), out, limit);
}

bool ReplaceFileAtomically(const std::string& source, const std::string& target) {
  struct stat source_st {};
  Descriptor from(OpenTrusted(source, &source_st));
  if (from.get() < 0 || source_st.st_size <= 0 || target.empty()) return false;

  const std::string real_target = ResolveTarget(target);
  if (real_target.empty()) return false;
  mode_t mode = source_st.st_mode & 0777;
  struct stat target_st {};
  if (stat(real_target.c_str(), &target_st) == 0) {
    if (!S_ISREG(target_st.st_mode)) return false;
    // Copying a file onto itself would leave nothing to delete afterwards
    // but the installed program.
    if (target_st.st_dev == source_st.st_dev && target_st.st_ino == source_st.st_ino) return false;
    mode = target_st.st_mode & 0777;
  }

  const std::string folder = ParentFolder(real_target);
  std::string temp = folder + "/." + real_target.substr(real_target.find_last_of('/') + 1) + ".XXXXXX";
  Descriptor to(mkostemp(temp.data(), O_CLOEXEC));
  if (to.get() < 0) return false;
  const bool written = CopyContents(from.get(), to.get()) && fchmod(to.get(), mode) == 0 &&
                       fsync(to.get()) == 0 && to.Close();
  if (!written || rename(temp.c_str(), real_target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Makes the rename itself durable; the replacement has already happened,
  // so a failure here does not undo it.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
  return true;
}

bool StartProgram(const std::string& path) {
  if (path.empty()) return false;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // Descriptors are opened close-on-exec here, but a library or the caller's
  // environment may have left others open; the new program gets none of them.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

void SleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace morvane
