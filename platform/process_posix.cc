#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace morvane {

bool IsFolderSeparator(char c) { return c == '/'; }

bool MayStandInFileName(char c) { return c != '/' && c != '\0'; }

std::string ExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return "";
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

int UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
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

std::size_t FileNameStart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace morvane
