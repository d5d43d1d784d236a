// The program's main procedure: start-up, the command line, the checks, the
// analysis, the viewer and the export, in that order.
#pragma once

namespace morvane {

// Runs the whole program and returns its exit code. Every way the run ends
// (normal end, usage text, errors) comes back here, and everything the
// platform holds is released before it returns.
int RunProgram(int argc, const char* const* argv);

// Back to the state of a fresh process (tests that run the driver
// in-process).
void ResetProgramState();

}  // namespace morvane
