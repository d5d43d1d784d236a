#include "platform/path_walk_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace morvane {
namespace {

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;

// The names of `path` in order, without empty names and ".".
std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

// The last name of `path` ("" when it ends in "/", or is "/"), and the
// names before it, to be walked.
std::string SplitLast(const std::string& path, std::vector<std::string>* folders) {
  const auto slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  *folders = NamesOf(slash == std::string::npos ? "" : path.substr(0, slash));
  if (last == "." && slash != std::string::npos) last.clear();
  return last;
}

}  // namespace

PathWalk::PathWalk(LinkCheck check) : check_(std::move(check)) {}

PathWalk::~PathWalk() { CloseAll(); }

void PathWalk::CloseAll() {
  for (const WalkedFolder& folder : folders_) ::close(folder.fd);
  folders_.clear();
}

bool PathWalk::Fail(int error) {
  error_ = error;
  return false;
}

std::string PathWalk::PathOf(const std::string& name) const {
  if (folders_.empty()) return name;
  const std::string& folder = folders_.back().path;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool PathWalk::Start(bool absolute) {
  CloseAll();
  WalkedFolder start;
  start.path = absolute ? "/" : ".";
  start.fd = ::open(start.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (start.fd < 0) return Fail(errno);
  if (::fstat(start.fd, &start.info) != 0) {
    const int error = errno;
    ::close(start.fd);
    return Fail(error);
  }
  folders_.push_back(std::move(start));
  return true;
}

bool PathWalk::Walk(std::vector<std::string> pending) {
  // Kept in reverse, so that a link's names go on top of what remains.
  std::vector<std::string> stack(pending.rbegin(), pending.rend());
  while (!stack.empty()) {
    std::string part = std::move(stack.back());
    stack.pop_back();
    if (!Step(part, stack)) return false;
  }
  return true;
}

bool PathWalk::Step(const std::string& part, std::vector<std::string>& pending) {
  if (part == "..") {
    if (folders_.size() > 1) {
      ::close(folders_.back().fd);
      folders_.pop_back();
      return true;
    }
    WalkedFolder& bottom = folders_.front();
    if (bottom.path == "/") return true;  // the root is its own parent
    // Above where a relative path started.
    WalkedFolder up;
    up.path = bottom.path == "." ? ".." : bottom.path + "/..";
    up.fd = ::openat(bottom.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (up.fd < 0) return Fail(errno);
    if (::fstat(up.fd, &up.info) != 0) {
      const int error = errno;
      ::close(up.fd);
      return Fail(error);
    }
    ::close(bottom.fd);
    bottom = std::move(up);
    return true;
  }
  struct stat info {};
  if (::fstatat(Folder(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
  if (S_ISLNK(info.st_mode)) {
    std::string name = part;
    if (!FollowLink(&name)) return false;
    // The link's last name is a folder of the path still to walk.
    if (!name.empty()) pending.push_back(std::move(name));
    return true;
  }
  if (!S_ISDIR(info.st_mode)) return Fail(ENOTDIR);
  WalkedFolder next;
  next.path = PathOf(part);
  next.fd = ::openat(Folder(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (next.fd < 0) return Fail(errno);
  // What was opened is what is checked from now on, whatever the name
  // holds by now.
  if (::fstat(next.fd, &next.info) != 0 || !S_ISDIR(next.info.st_mode)) {
    const int error = S_ISDIR(next.info.st_mode) ? errno : ENOTDIR;
    ::close(next.fd);
    return Fail(error);
  }
  folders_.push_back(std::move(next));
  return true;
}

bool PathWalk::OpenFolderOf(const std::string& path, std::string* name) {
  error_ = 0;
  fault_.clear();
  links_followed_ = 0;
  if (path.empty()) return Fail(ENOENT);
  std::vector<std::string> folders;
  *name = SplitLast(path, &folders);
  return Start(path.front() == '/') && Walk(std::move(folders));
}

bool PathWalk::FollowLink(std::string* name) {
  struct stat info {};
  if (::fstatat(Folder(), name->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
  if (!S_ISLNK(info.st_mode)) return Fail(EINVAL);
  if (++links_followed_ > kMostLinks) return Fail(ELOOP);
  if (std::string fault = check_(PathOf(*name), info, folders_); !fault.empty()) {
    fault_ = std::move(fault);
    return Fail(EACCES);
  }
  char target[PATH_MAX];
  const ssize_t n = ::readlinkat(Folder(), name->c_str(), target, sizeof target);
  if (n < 0) return Fail(errno);
  if (n == 0) return Fail(ENOENT);
  if (static_cast<std::size_t>(n) >= sizeof target) return Fail(ENAMETOOLONG);
  // The link read must be the one checked.
  struct stat again {};
  if (::fstatat(Folder(), name->c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != info.st_ino ||
      again.st_dev != info.st_dev) {
    return Fail(EAGAIN);
  }
  const std::string to(target, static_cast<std::size_t>(n));
  std::vector<std::string> folders;
  *name = SplitLast(to, &folders);
  if (to.front() == '/' && !Start(true)) return false;
  return Walk(std::move(folders));
}

bool PathWalk::Look(const std::string& name, struct stat* info) {
  const int rc = name.empty() ? ::fstat(Folder(), info) : ::fstatat(Folder(), name.c_str(), info, AT_SYMLINK_NOFOLLOW);
  if (rc != 0) return Fail(errno);
  return true;
}

}  // namespace morvane
