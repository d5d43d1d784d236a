// The console: every line goes to standard output followed by CR LF.
#pragma once

#include <string_view>

namespace morvane {

void OpenConsole();
// Writes `line` followed by CR LF. A text holding line feeds is written
// unchanged, with one CR LF after it.
void PrintLine(std::string_view line);
// Flushes what was printed. Printing after closing still works.
void CloseConsole();

}  // namespace morvane
