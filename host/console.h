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
// Writes `text` to standard output as PrintText does and hands it on at
// once, so that a reader at the other end of a pipe has it while the run
// goes on. False when standard output did not take it: *error is then the
// system's error code (EPIPE when the reader left; on Windows
// ERROR_NO_DATA or ERROR_BROKEN_PIPE), and standard output is closed for
// the rest of the process, so nothing more reaches it and closing does not
// report the failure again.
bool PrintTextNow(std::string_view text, int* error);

// Makes a write to a pipe whose reader has left fail like any other write
// instead of ending the process (POSIX: SIGPIPE is ignored from now on;
// Windows: such a write fails anyway).
void FailWritesToClosedPipes();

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

// Windows: when this process is the only one on its console (started from
// Explorer or by `start`, which made the console for it alone), lets the
// console go, so that a viewer run shows its window and nothing else, and
// closing that console cannot end the run behind the viewer's back. What
// is printed after that goes nowhere. A console shared with the shell that
// started the run stays. POSIX: nothing.
void LeaveOwnConsole();

// Platform part: when `stream` (stdout or stderr) is a console window that
// takes Unicode text, flushes it, shows `text` there and returns true;
// otherwise writes nothing and returns false.
bool WriteToConsoleWindow(std::FILE* stream, std::string_view text);

// Platform part: points standard output at the null device.
void DropStandardOutput();

}  // namespace morvane
