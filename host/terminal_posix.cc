/*
 * Queries and writes standard error through its descriptor, bypassing the C runtime's buffer, so
 * text still waiting in that buffer comes out later.
 */
#include "host/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/files.h"

namespace morvane {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int StandardErrorLineRoom() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text.data(), text.size()); }

}  // namespace morvane
