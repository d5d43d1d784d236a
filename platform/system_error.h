// The system's own error codes and the texts it has for them.
#pragma once

#include <string>

namespace morvane {

// The calling thread's last error: errno on POSIX, GetLastError() on
// Windows.
int LastSystemError();

// The system's text for the error `code` (strerror on POSIX, FormatMessageW
// on Windows), as one line of UTF-8 without a line break or a final period;
// "error {code}" when the system has no text for it. On Windows the code
// that stands for a folder where a file was wanted reads "Is a folder".
// Safe to call from several threads at once.
std::string SystemErrorText(int code);

}  // namespace morvane
