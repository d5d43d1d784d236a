#include "host/console.h"

#include <cstdio>
#include <string>

namespace morvane {
namespace {

void Write(std::FILE* stream, std::string_view text) {
  if (text.empty() || WriteToConsoleWindow(stream, text)) return;
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

void OpenConsole() {}

void PrintLine(std::string_view line) {
  Write(stdout, line);
  Write(stdout, "\r\n");
}

void PrintText(std::string_view text) { Write(stdout, text); }

void CloseConsole() { std::fflush(stdout); }

void PrintErrorLine(std::string_view first, std::string_view rest) {
  std::fflush(stdout);
  Write(stderr, first);
  Write(stderr, rest);
  Write(stderr, "\n");
}

int FinishStandardStreams(int code, int failure_code) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    PrintErrorLine("morvane: write error on standard output");
    code = failure_code;
  }
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) code = failure_code;
  return code;
}

}  // namespace morvane
