#include "platform/output_file_primitives.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/files_posix.h"
#include "platform/path_walk_posix.h"

namespace morvane {
namespace output_detail {
namespace {

// The temporary file being written on the scope's thread, for the signal
// handler: its name in the open folder `folder`, so that it can be removed
// with unlinkat (safe in a signal handler) however long the folder's path.
// The name and folder are only read while `armed` is set, and are set
// before arming, so the handler never sees them being changed. Other
// threads never touch them.
struct PendingTemp {
  char name[64] = {};
  int folder = -1;
  volatile std::sig_atomic_t armed = 0;
};
PendingTemp g_pending;

struct SignalSlot {
  int signal;
  struct sigaction previous;
  bool installed;
};
// The signals that end a run: an interrupt, a termination request, a
// closed terminal or a dropped ssh session, a quit key.
SignalSlot g_slots[] = {{SIGINT, {}, false}, {SIGTERM, {}, false}, {SIGHUP, {}, false}, {SIGQUIT, {}, false}};
// A write past the file size limit: ignored, so that the write fails with
// EFBIG and takes the ordinary failure path instead of killing the run.
SignalSlot g_file_size_slot = {SIGXFSZ, {}, false};

extern "C" void RemovePendingTempAndDie(int signal) {
  if (g_pending.armed) ::unlinkat(g_pending.folder, g_pending.name, 0);
  // Die by the same signal, so a shell sees 128 + signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(signal, &dfl, nullptr);
  ::raise(signal);
}

// Only the thread that owns the signal scope shares its temporary file
// with the handler; `armed` tells the writer whether it did.
bool Arm(int folder, const std::string& temp) {
  if (!OnScopeThread()) return false;
  g_pending.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::size_t n = temp.size() < sizeof g_pending.name - 1 ? temp.size() : sizeof g_pending.name - 1;
  std::memcpy(g_pending.name, temp.data(), n);
  g_pending.name[n] = '\0';
  g_pending.folder = folder;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_pending.armed = 1;
  return true;
}

void Disarm(bool armed) {
  if (!armed) return;
  g_pending.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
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

// Creates a new file in the open folder `folder` that nobody else can have
// opened: a short fixed-length name (so a long target name cannot make it
// too long), O_EXCL so an existing name is never reused, O_NOFOLLOW so a
// planted link is never followed. `mode` is 0666 (less the umask) for a new
// file, as for any new file; a file that replaces another starts private
// and gets the replaced file's mode before any byte is written. The name is
// armed for the signal handler before the file exists, so there is no
// moment when the file exists and an interruption would leave it behind.
// -1 with errno set when no file could be made.
int CreateTemp(int folder, mode_t mode, std::string* temp, bool* armed) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".morvane-%016llx.tmp", static_cast<unsigned long long>(RandomWord()));
    *temp = name;
    *armed = Arm(folder, *temp);
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    const int error = errno;
    Disarm(*armed);
    errno = error;
    if (error != EEXIST) return -1;
  }
  return -1;
}

// Writes all bytes and closes `fd`; 0, or the errno of the step that
// failed.
int WriteAndClose(int fd, std::string_view bytes) {
  const int written = WriteAll(fd, bytes.data(), bytes.size()) ? 0 : (errno != 0 ? errno : EIO);
  const int closed = ::close(fd) == 0 ? 0 : errno;
  return written != 0 ? written : closed;
}

// Gives the new file `fd` the permission bits of the file it replaces, and
// its owner and group where this process may set them (as `sed -i` does):
// replacing a private file must not make it readable by others.
void TakeOverModeAndOwner(int fd, const Entry& replaced) {
  const auto uid = static_cast<uid_t>(replaced.owner);
  const auto gid = static_cast<gid_t>(replaced.group);
  if (::fchown(fd, uid, gid) != 0) {
    // Not allowed to give the file away: the group alone may still be ours
    // to set.
    (void)!::fchown(fd, static_cast<uid_t>(-1), gid);
  }
  (void)!::fchmod(fd, static_cast<mode_t>(replaced.mode & 0777));
}

Entry EntryOf(const struct stat& st) {
  Entry entry;
  entry.identity = IdentityOf(st);
  entry.mode = static_cast<std::uint32_t>(st.st_mode);
  entry.owner = st.st_uid;
  entry.group = st.st_gid;
  if (S_ISREG(st.st_mode)) {
    entry.kind = EntryKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    entry.kind = EntryKind::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    entry.kind = EntryKind::kLink;
  } else {
    entry.kind = EntryKind::kOther;
  }
  return entry;
}

// Whether a link met on the way may be followed. In a sticky folder that
// others may write (/tmp, a shared drop folder) anyone may plant a link
// under a name another user will write to; such a link is followed only
// when it belongs to the user or to the folder's owner, as Linux does with
// fs.protected_symlinks, here whatever the system's setting.
std::string PlantedLinkFault(const std::string& link, const struct stat& info,
                             const std::vector<WalkedFolder>& folders) {
  const struct stat& folder = folders.back().info;
  const bool shared_sticky = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!shared_sticky || info.st_uid == ::geteuid() || info.st_uid == folder.st_uid) return "";
  return link + " is a link another user put in a shared folder";
}

// Opens the folder of `path` (every link on the way checked) and leaves the
// entry's name in *name; false with *error set.
bool OpenFolder(PathWalk& walk, const std::string& path, std::string* name, int* error) {
  if (walk.OpenFolderOf(path, name)) return true;
  *error = walk.Error();
  return false;
}

bool MayWriteAt(int folder, const std::string& name, int* error) {
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  ::close(fd);
  return true;
}

// Writes `bytes` to a new temporary file in the open folder and renames it
// to `name` there.
WriteOutcome ReplaceAt(int folder, const std::string& name, std::string_view bytes, const Entry* replaced,
                       int* error) {
  if (name.empty()) {
    *error = EISDIR;
    return WriteOutcome::kFailed;
  }
  std::string temp;
  bool armed = false;
  const int fd = CreateTemp(folder, replaced != nullptr ? 0600 : 0666, &temp, &armed);
  if (fd < 0) {
    *error = errno;
    return WriteOutcome::kFailed;
  }
  if (replaced != nullptr) TakeOverModeAndOwner(fd, *replaced);
  int failed = WriteAndClose(fd, bytes);
  if (failed == 0 && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) failed = errno;
  if (failed != 0) ::unlinkat(folder, temp.c_str(), 0);
  Disarm(armed);
  *error = failed;
  return failed == 0 ? WriteOutcome::kWritten : WriteOutcome::kFailed;
}

// Writes through `name` in the open folder, a device or a pipe: there is
// no file to replace. Anything else found there by now (the name was
// changed meanwhile), a link included, is left alone.
WriteOutcome WriteThroughAt(int folder, const std::string& name, std::string_view bytes, int* error) {
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return WriteOutcome::kFailed;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
    ::close(fd);
    return WriteOutcome::kFailed;
  }
  *error = WriteAndClose(fd, bytes);
  return *error == 0 ? WriteOutcome::kWritten : WriteOutcome::kFailed;
}

}  // namespace

bool TargetPath(const std::string& path, std::string* target, int*) {
  *target = path;
  return true;
}

bool InspectEntry(const std::string& path, Entry* entry, int* error) {
  *entry = Entry{};
  PathWalk walk(PlantedLinkFault);
  std::string name;
  struct stat st {};
  if (!walk.OpenFolderOf(path, &name) || !walk.Look(name, &st)) {
    // A folder on the way that is not there: nothing is there, and the
    // write says why it cannot be made.
    if (walk.Error() == ENOENT) return true;
    *error = walk.Error();
    return false;
  }
  *entry = EntryOf(st);
  return true;
}

// Asked by opening the file for writing (without changing it), so that
// root, ACLs and read-only mounts all answer as they would for a write.
bool MayWrite(const std::string& path, const Entry&, int* error) {
  PathWalk walk(PlantedLinkFault);
  std::string name;
  return OpenFolder(walk, path, &name, error) && MayWriteAt(walk.Folder(), name, error);
}

WriteOutcome ReplaceByRename(const std::string& path, std::string_view bytes, const Entry* replaced, int* error) {
  PathWalk walk(PlantedLinkFault);
  std::string name;
  if (!OpenFolder(walk, path, &name, error)) return WriteOutcome::kFailed;
  return ReplaceAt(walk.Folder(), name, bytes, replaced, error);
}

WriteOutcome WriteThrough(const std::string& path, std::string_view bytes, const FileIdentity&, int* error) {
  PathWalk walk(PlantedLinkFault);
  std::string name;
  if (!OpenFolder(walk, path, &name, error)) return WriteOutcome::kFailed;
  return WriteThroughAt(walk.Folder(), name, bytes, error);
}

// The user named the link, so it is followed, one link at a time, each
// checked as on the way to its folder: a regular file it reaches is
// replaced like any other, by a temporary file in that file's own folder,
// and the link stays as it is. A link to a place where no file is yet
// creates the file there. Devices and pipes are written through.
WriteOutcome WriteToNamedLink(const std::string& link, std::string_view bytes, const FileIdentity& input,
                              int* error) {
  PathWalk walk(PlantedLinkFault);
  std::string name;
  if (!OpenFolder(walk, link, &name, error)) return WriteOutcome::kFailed;
  struct stat st {};
  for (;;) {
    if (!walk.Look(name, &st)) {
      if (walk.Error() != ENOENT) {
        *error = walk.Error();
        return WriteOutcome::kFailed;
      }
      // The chain ends at a name not yet there.
      return ReplaceAt(walk.Folder(), name, bytes, nullptr, error);
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (!walk.FollowLink(&name)) {
      *error = walk.Error();
      return WriteOutcome::kFailed;
    }
  }
  const Entry reached = EntryOf(st);
  if (reached.identity.SameFileAs(input)) return WriteOutcome::kIsInput;
  if (reached.kind == EntryKind::kDirectory) {
    *error = EISDIR;
    return WriteOutcome::kFailed;
  }
  if (reached.kind != EntryKind::kRegular) return WriteThroughAt(walk.Folder(), name, bytes, error);
  if (!MayWriteAt(walk.Folder(), name, error)) return WriteOutcome::kFailed;
  return ReplaceAt(walk.Folder(), name, bytes, &reached, error);
}

int NoSuchFileError() { return ENOENT; }
int IsDirectoryError() { return EISDIR; }

}  // namespace output_detail

OutputSignalScope::OutputSignalScope() {
  using namespace output_detail;
  EnterScopeThread();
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
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  g_file_size_slot.installed = ::sigaction(SIGXFSZ, &ignore, &g_file_size_slot.previous) == 0;
}

OutputSignalScope::~OutputSignalScope() {
  using namespace output_detail;
  for (SignalSlot& slot : g_slots) {
    if (slot.installed) ::sigaction(slot.signal, &slot.previous, nullptr);
    slot.installed = false;
  }
  if (g_file_size_slot.installed) ::sigaction(SIGXFSZ, &g_file_size_slot.previous, nullptr);
  g_file_size_slot.installed = false;
  LeaveScopeThread();
}

}  // namespace morvane
