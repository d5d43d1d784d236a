// The terminal behind standard error, where status lines for a person
// watching a long run are shown. Scripts and logs never see them.
#pragma once

#include <string_view>

namespace morvane {

// True when standard error is a terminal (not a file, a pipe or a null
// device).
bool StandardErrorIsTerminal();

// Writes all of `text` to standard error at once, unbuffered.
void WriteStandardError(std::string_view text);

}  // namespace morvane
