// The console: every line goes to standard output followed by CR LF;
// warnings and errors go to standard error followed by LF.
//
// Where a stream is a console window (Windows), the text, which is UTF-8,
// is handed to it as Unicode characters, so every character shows whatever
// code page the console uses. A file, a pipe or a terminal gets exactly the
// bytes written.
#pragma once

#include <cstdio>
#include <string_view>

namespace morvane {

void OpenConsole();
// Writes `line` followed by CR LF. A text holding line feeds is written
// unchanged, with one CR LF after it.
void PrintLine(std::string_view line);
// Writes `text` to standard output as it is, with no line end added (a
// console window gets it as Unicode text, as for PrintLine).
void PrintText(std::string_view text);
// Flushes what was printed. Printing after closing still works.
void CloseConsole();

// Writes `first`, `rest` and LF to standard error, after everything printed
// to standard output so far. Builds no new text on POSIX, so it can still
// report that memory ran out.
void PrintErrorLine(std::string_view first, std::string_view rest = {});

// The last step of the process: flushes standard output and standard error
// and returns the exit code to end with. When standard output could not
// take everything written to it (a full disk) a one-line
// message goes to standard error and the code becomes the failure code;
// when standard error failed too, only the code tells.
int FinishStandardStreams(int code, int failure_code);

// Platform part: when `stream` (stdout or stderr) is a console window that
// takes Unicode text, flushes it, shows `text` there and returns true;
// otherwise writes nothing and returns false.
bool WriteToConsoleWindow(std::FILE* stream, std::string_view text);

}  // namespace morvane
