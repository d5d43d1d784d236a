/*
 * Reads the executable's path from its /proc link and the temporary directory from the
 * environment.
 */
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/process.h"

namespace morvane {

std::string ExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without an error, so a count of 4096, a full buffer, may be a cut
  // path and gives "".
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return "";
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::string TempDirectory() {
  std::string dir;
  if (const char* env = std::getenv("TMPDIR"); env && *env) {
    dir = env;
  } else {
    dir = "/tmp";
  }
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace morvane
