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

}  // namespace morvane
