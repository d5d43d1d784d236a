// Completes a prepared self-update at start-up, or removes what an earlier
// update left in the temporary directory.
//
// An update places a copy of the program named "{name}_updater[.ext]" and a
// two-line hand-over file "{name}_updater.dat" (line 1: the new program
// file, line 2: the installed program) in the temporary directory. The copy,
// when started, puts the new file in place of the installed program, starts
// it and ends; the installed program, when started, deletes the copy once
// no hand-over file waits for it. A copy is known by the "_updater" at the
// end of its name, whatever the name before holds (my_tool_updater works on
// my_tool_updater.dat). Replacing the installed program is tried six times,
// half a second apart; removing a left-over copy is tried once, so that no
// start waits for it. Two copies started at once never both
// act: each holds the hand-over file alone while it works, and the one that
// finds the work done runs on as an ordinary program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace morvane {

// Returns 0 to the caller, or ends the run (exit 0) when this program is the
// updater copy and a trusted hand-over file is present.
int PatchCompletion();

// What PatchCompletion asks of the outside world that tests replace: the
// running program's own path and the pause between failed attempts.
struct PatchCompletionHooks {
  std::function<std::string()> ExecutablePath;
  std::function<void(int milliseconds)> Sleep;
};

// The hand-over file's text as UTF-8: after a UTF-8 byte-order mark, or
// decoded from UTF-16 (little- or big-endian) after its byte-order mark;
// without a mark, the bytes as they are.
std::string HandOverText(std::string_view bytes);

// The process-wide hooks; initially the real executable path and sleep.
PatchCompletionHooks& PatchHooks();
// Back to the real executable path and sleep.
void ResetPatchHooks();

}  // namespace morvane
