// Following a path one name at a time from open folders, so that what is
// checked on the way is exactly what is used afterwards: every symbolic link
// met is shown to the caller, with the folders that lead to it, before it is
// followed, and the folder reached stays open. The files of the folder are
// then reached relative to that descriptor (openat, renameat, unlinkat),
// never by their path again, so swapping a name on the way after the check
// changes nothing, and a path as long as the system accepts needs no longer
// name anywhere.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace morvane {

// A folder reached by a walk, held open (an O_PATH descriptor).
struct WalkedFolder {
  // Its path as the walk reached it, links resolved: from "/" for an
  // absolute path, from "." (the current folder) for a relative one.
  std::string path;
  struct stat info {};
  int fd = -1;
};

// Asked before a link is followed: the link's own path and status, and the
// open folders from the start down to the one holding it (that one last).
// "" lets the walk follow it; anything else stops the walk with that reason.
using LinkCheck =
    std::function<std::string(const std::string& link, const struct stat& info, const std::vector<WalkedFolder>& folders)>;

class PathWalk {
 public:
  explicit PathWalk(LinkCheck check);
  ~PathWalk();
  PathWalk(const PathWalk&) = delete;
  PathWalk& operator=(const PathWalk&) = delete;

  // Opens the folder that holds the last name of `path`, following every
  // link on the way (after the check), and leaves the last name, not looked
  // at, in *name ("" when the path ends in "/"). False when a folder is
  // missing or cannot be opened (Error()) or a check refused a link
  // (Fault(), and Error() is EACCES).
  bool OpenFolderOf(const std::string& path, std::string* name);

  // Follows the link *name in the current folder (after the check): its
  // target's folders are walked from here, and *name becomes the target's
  // last name. The same failures as OpenFolderOf; ELOOP after 40 links.
  bool FollowLink(std::string* name);

  // The status of *name in the current folder, not following a link:
  // false with Error() set when it cannot be had (ENOENT: nothing there).
  bool Look(const std::string& name, struct stat* info);

  // The open folders from the start to the current one (that one last).
  const std::vector<WalkedFolder>& Folders() const { return folders_; }
  int Folder() const { return folders_.empty() ? -1 : folders_.back().fd; }
  // The current folder's path joined with `name`, for messages.
  std::string PathOf(const std::string& name) const;
  int Error() const { return error_; }
  const std::string& Fault() const { return fault_; }

 private:
  bool Start(bool absolute);
  bool Walk(std::vector<std::string> pending);
  bool Step(const std::string& part, std::vector<std::string>& pending);
  void CloseAll();
  bool Fail(int error);

  LinkCheck check_;
  std::vector<WalkedFolder> folders_;
  int links_followed_ = 0;
  int error_ = 0;
  std::string fault_;
};

}  // namespace morvane
