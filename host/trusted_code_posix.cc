#include "host/trusted_code.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/path_walk_posix.h"

namespace morvane {
namespace {

// What is wrong with one entry: `level` is 0 for the file, 1 for the folder
// holding it (or holding a link), and grows by one for each folder above;
// from level 2 on, a sticky folder may be writable by others.
std::string FaultOf(const std::string& entry, const struct stat& st, int level) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return entry + " is owned by another user";
  const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool sticky_excuses = level >= 2 && (st.st_mode & S_ISVTX) != 0;
  if (others_write && !sticky_excuses) return entry + " is writable by others";
  return "";
}

// What is wrong with the open folders from the holding folder (the last)
// up to the first; "" when nothing.
std::string FaultInFolders(const std::vector<WalkedFolder>& folders) {
  int level = 1;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it, ++level) {
    if (std::string fault = FaultOf(it->path, it->info, level); !fault.empty()) return fault;
  }
  return "";
}

// A link may be followed when it is owned by root or the user and lies in
// a folder that only they can change.
std::string LinkFault(const std::string& link, const struct stat& info, const std::vector<WalkedFolder>& folders) {
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) return link + " is owned by another user";
  return FaultInFolders(folders);
}

// The folders above a relative path's start are checked too.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return "";
  return std::string(cwd) + "/" + path;
}

}  // namespace

int OpenTrustedCode(const std::string& path, std::string* reason) {
  const std::string absolute = Absolute(path);
  PathWalk walk(LinkFault);
  std::string name;
  const auto refuse = [&]() {
    *reason = walk.Fault().empty() ? path + " cannot be examined" : walk.Fault();
    return -1;
  };
  if (absolute.empty() || !walk.OpenFolderOf(absolute, &name)) return refuse();
  struct stat info {};
  for (;;) {
    if (!walk.Look(name, &info)) return refuse();
    if (!S_ISLNK(info.st_mode)) break;
    if (!walk.FollowLink(&name)) return refuse();
  }
  const std::string file = walk.PathOf(name);
  // O_NOFOLLOW: a link put there since it was looked at is not followed;
  // O_NONBLOCK: a pipe put there does not hang the open.
  const int fd = name.empty() ? -1 : ::openat(walk.Folder(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *reason = path + " cannot be examined";
    return -1;
  }
  std::string fault;
  if (::fstat(fd, &info) != 0) {
    fault = path + " cannot be examined";
  } else if (!S_ISREG(info.st_mode)) {
    fault = file + " is not a regular file";
  } else {
    fault = FaultOf(file, info, 0);
    if (fault.empty()) fault = FaultInFolders(walk.Folders());
  }
  if (!fault.empty()) {
    ::close(fd);
    *reason = fault;
    return -1;
  }
  // Reads block as on any regular file.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  reason->clear();
  return fd;
}

std::string UntrustedCodeReason(const std::string& path) {
  std::string reason;
  const int fd = OpenTrustedCode(path, &reason);
  if (fd >= 0) ::close(fd);
  return reason;
}

}  // namespace morvane
