#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace morvane {
namespace {

// The temporary file being written, for the signal handler. The path is
// only read while `armed` is set, and is set before arming, so the handler
// never sees a path being changed.
struct PendingTemp {
  char path[4096 + 64] = {};
  volatile std::sig_atomic_t armed = 0;
};
PendingTemp g_pending;

struct SignalSlot {
  int signal;
  struct sigaction previous;
  bool installed;
};
SignalSlot g_slots[] = {{SIGINT, {}, false}, {SIGTERM, {}, false}};

extern "C" void RemovePendingTempAndDie(int signal) {
  if (g_pending.armed) ::unlink(g_pending.path);
  // Die by the same signal, so a shell sees 128 + signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signal, &dfl, nullptr);
  ::raise(signal);
}

void Arm(const std::string& temp) {
  g_pending.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::size_t n = temp.size() < sizeof g_pending.path - 1 ? temp.size() : sizeof g_pending.path - 1;
  std::memcpy(g_pending.path, temp.data(), n);
  g_pending.path[n] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_pending.armed = 1;
}

void Disarm() {
  g_pending.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::uint64_t RandomWord() {
  std::uint64_t word = 0;
  if (getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) return word;
  // No entropy to be had: time and process id still make clashes unlikely,
  // and O_EXCL makes a clash harmless.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(getpid()) << 32 ^
         static_cast<std::uint64_t>(now.tv_sec);
}

// Creates a new file in `folder` that nobody else can have opened: a short
// fixed-length name (so a long target name cannot make it too long),
// O_EXCL so an existing name is never reused, O_NOFOLLOW so a planted link
// is never followed. Mode 0666 less the umask, as for any new file. The
// name is armed for the signal handler before the file exists, so there is
// no moment when the file exists and an interruption would leave it behind.
int CreateTemp(const std::string& folder, std::string* temp) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".morvane-%016llx.tmp", static_cast<unsigned long long>(RandomWord()));
    *temp = folder + name;
    Arm(*temp);
    const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    Disarm();
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool WriteAndClose(int fd, std::string_view bytes) {
  const bool written = WriteAll(fd, bytes.data(), bytes.size());
  const bool closed = ::close(fd) == 0;
  return written && closed;
}

// Writes to a temporary file and renames it over `path`.
WriteOutcome ReplaceByRename(const std::string& path, std::string_view bytes) {
  std::string temp;
  const int fd = CreateTemp(FolderOf(path), &temp);
  if (fd < 0) return WriteOutcome::kFailed;
  const bool ok = WriteAndClose(fd, bytes) && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  Disarm();
  return ok ? WriteOutcome::kWritten : WriteOutcome::kFailed;
}

// Writes through whatever `path` names (a link the user gave, a device, a
// pipe), as the user asked for that name. A regular file reached that way
// is emptied first; it is never removed on failure, as it is not ours.
WriteOutcome WriteThrough(const std::string& path, std::string_view bytes, const FileIdentity& input) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return WriteOutcome::kFailed;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return WriteOutcome::kFailed;
  }
  const FileIdentity target{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
  if (target.SameFileAs(input)) {
    ::close(fd);
    return WriteOutcome::kIsInput;
  }
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return WriteOutcome::kFailed;
  }
  return WriteAndClose(fd, bytes) ? WriteOutcome::kWritten : WriteOutcome::kFailed;
}

// True when the user may write the existing regular file `path`: asked by
// opening it for writing (without changing it), so that root, ACLs and
// read-only mounts all answer as they would for a write.
bool MayWrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

WriteOutcome WriteOutputFile(const std::string& path, std::string_view bytes, OutputTarget target,
                             const FileIdentity& input) {
  if (path.empty()) return WriteOutcome::kFailed;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return WriteOutcome::kFailed;
    return ReplaceByRename(path, bytes);
  }
  const FileIdentity entry{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
  if (entry.SameFileAs(input)) return WriteOutcome::kIsInput;
  if (S_ISDIR(st.st_mode)) return WriteOutcome::kFailed;
  if (S_ISREG(st.st_mode)) {
    if (!MayWrite(path)) return WriteOutcome::kFailed;
    return ReplaceByRename(path, bytes);
  }
  if (target == OutputTarget::kNamedByUser) return WriteThrough(path, bytes, input);
  return ReplaceByRename(path, bytes);
}

OutputSignalScope::OutputSignalScope() {
  for (SignalSlot& slot : g_slots) {
    slot.installed = false;
    if (::sigaction(slot.signal, nullptr, &slot.previous) != 0) continue;
    // A signal the parent told us to ignore (a background job) stays ignored.
    if (slot.previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingTempAndDie;
    sigemptyset(&action.sa_mask);
    slot.installed = ::sigaction(slot.signal, &action, nullptr) == 0;
  }
}

OutputSignalScope::~OutputSignalScope() {
  for (SignalSlot& slot : g_slots) {
    if (slot.installed) ::sigaction(slot.signal, &slot.previous, nullptr);
    slot.installed = false;
  }
}

}  // namespace morvane
