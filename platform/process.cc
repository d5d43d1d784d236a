/*
 * Answers questions about the running Linux process and ends it. SetArguments fills one shared
 * list, without a lock, so it must run before the argument readers. The executable path, CPU count
 * and temporary folder are looked up afresh on each call.
 */
#include "platform/process.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/raster.h"

namespace morvane {
namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

}  // namespace

// Thrown, not exit(), so locals are destroyed while the stack unwinds to a handler.
void EndProcess(int code) { throw ProgramExit{code}; }

void SetArguments(int argc, const char* const* argv) {
  auto& arguments = Arguments();
  arguments.clear();
  // Skips argv[0]; a null entry becomes "" so later indexes hold.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
}

int ArgumentCount() { return static_cast<int>(Arguments().size()); }

std::string Argument(int index) {
  const auto& arguments = Arguments();
  if (index < 0 || index >= static_cast<int>(arguments.size())) return "";
  return arguments[static_cast<std::size_t>(index)];
}

std::string ExecutablePath() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path silently, so a full buffer counts as failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return "";
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

int UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs this thread may run on: pinned to 2 of 16 gives 2.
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
  // Callers can append a name directly: "/tmp" becomes "/tmp/".
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string LastPathComponent(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ReleasePlatform() {
  CloseConsole();
  ReleaseImages();
}

}  // namespace morvane
