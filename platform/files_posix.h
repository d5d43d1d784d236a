// What the POSIX parts of the platform layer share about files.
#pragma once

#include <sys/stat.h>

#include "platform/files.h"

namespace morvane {

// A file's identity on POSIX systems: its device and inode number.
inline FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

}  // namespace morvane
