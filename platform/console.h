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

// The last step of the process: flushes standard output and standard error
// and returns the exit code to end with. When standard output could not
// take everything written to it (a full disk) a one-line
// message goes to standard error and the code becomes the failure code;
// when standard error failed too, only the code tells.
int FinishStandardStreams(int code, int failure_code);

}  // namespace morvane
