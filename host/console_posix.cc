#include <csignal>
#include <cstdio>

#include "host/console.h"

namespace morvane {

// A terminal takes the bytes as they are.
bool WriteToConsoleWindow(std::FILE*, std::string_view) { return false; }

void LeaveOwnConsole() {}

void FailWritesToClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

void DropStandardOutput() {
  // What the stream still holds is the part that could not be written.
  static_cast<void>(std::freopen("/dev/null", "wb", stdout));
}

}  // namespace morvane
