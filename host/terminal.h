// The terminal behind standard error, where status lines for a person
// watching a long run are shown. Scripts and logs never see them.
#pragma once

#include <string_view>

namespace morvane {

// True when standard error is a terminal (not a file, a pipe or a null
// device).
bool StandardErrorIsTerminal();

// How many columns of the terminal behind standard error a line may fill
// as the terminal is now (it changes when the window is resized) and the
// cursor still stay on that line, so that a carriage return takes it back
// to the line's start: the full width on POSIX terminals, which wrap only
// when the next character comes; one less in a Windows console, which
// wraps as soon as the last column is written. 0 when it cannot be told.
int StandardErrorLineRoom();

// Writes all of `text` to standard error at once, unbuffered.
void WriteStandardError(std::string_view text);

}  // namespace morvane
