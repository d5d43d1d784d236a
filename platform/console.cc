/*
 * Prints lines through buffered stdout, so a failed write may surface only at the final flush,
 * where it changes the exit code.
 */
#include "platform/console.h"

#include <cstdio>
#include <string>

namespace morvane {

void OpenConsole() {}

void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fwrite("\r\n", 1, 2, stdout);
}

void CloseConsole() { std::fflush(stdout); }

int FinishStandardStreams(int code, int failure_code) {
  // ferror also catches a write that failed earlier, even if this flush succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("morvane: write error on standard output\n", stderr);
    code = failure_code;
  }
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) code = failure_code;
  return code;
}

}  // namespace morvane
