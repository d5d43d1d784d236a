#include "platform/terminal.h"

#include <unistd.h>

#include "platform/files.h"

namespace morvane {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text.data(), text.size()); }

}  // namespace morvane
