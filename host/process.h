// Process-level services: the argument list, the end of the run, the
// executable's own path and the temporary directory.
#pragma once

#include <string>

namespace morvane {

// Thrown to end the run from any depth; main() catches it, releases what the
// platform holds and returns `code` as the process exit code. Tests that run
// the driver in-process catch it the same way.
struct ProgramExit {
  int code;
};

// Ends the run with the given exit code. Never returns.
[[noreturn]] void EndProcess(int code);

// The argument list without the program's own name. SetArguments is called
// once by main (and by tests); Argument(i) past the last one yields "".
void SetArguments(int argc, const char* const* argv);
int ArgumentCount();
std::string Argument(int index);

// Full path of the running executable ("" when the system cannot tell).
std::string ExecutablePath();

// The platform's temporary directory as a full path ending with a path
// separator. POSIX: TMPDIR when set, else /tmp. Windows: GetTempPathW as a
// full path in its long form, or "" when the system gives none.
std::string TempDirectory();

// Releases what the platform holds (the console). Part of the end
// sequence; safe to call more than once.
void ReleasePlatform();

}  // namespace morvane
