#include "host/trusted_code.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace morvane {
namespace {

// The folder holding `path` (an absolute path without a trailing slash).
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// What is wrong with `entry` and every folder above it; "" when nothing.
// `level` is 0 for the file, 1 for the folder holding it, and grows by one
// for each folder above; from level 2 on, a sticky folder may be writable
// by others. `entry` is a resolved path, so none of its parts is a link.
std::string FaultInChain(std::string entry, int level) {
  const uid_t self = ::geteuid();
  for (;; ++level) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return entry + " cannot be examined";
    if (st.st_uid != 0 && st.st_uid != self) return entry + " is owned by another user";
    const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool sticky_excuses = level >= 2 && (st.st_mode & S_ISVTX) != 0;
    if (others_write && !sticky_excuses) return entry + " is writable by others";
    if (entry == "/") return "";
    entry = FolderOf(entry);
  }
}

}  // namespace

std::string UntrustedCodeReason(const std::string& path) {
  const std::string file = Resolved(path);
  if (file.empty()) return path + " cannot be examined";
  if (std::string fault = FaultInChain(file, 0); !fault.empty()) return fault;
  // A link to the file may lie in another folder; whoever may change that
  // folder may change what the name leads to.
  const std::string folder = Resolved(FolderOf(path));
  if (folder.empty()) return FolderOf(path) + " cannot be examined";
  if (folder != FolderOf(file)) return FaultInChain(folder, 1);
  return "";
}

}  // namespace morvane
