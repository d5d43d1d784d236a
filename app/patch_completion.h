// Completes a prepared self-update at start-up, or removes what an earlier
// update left in the temporary directory.
#pragma once

namespace morvane {

// Returns to the caller, or ends the run (exit 0) when this program is the
// updater copy and a hand-over file is present.
int PatchCompletion();

}  // namespace morvane
