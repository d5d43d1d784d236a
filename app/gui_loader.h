// The platform's way to bring up the GUI toolkit, used by GetGui on first
// use: gui_posix.cc loads the Qt viewer module, gui_win.cc the Windows
// viewer.
#pragma once

#include <string>

#include "app/gui.h"

namespace morvane {

// Starts the GUI toolkit and returns the GUI of this run, or ends the run
// through CantOpenWindow when no window can be opened.
Gui* LoadGui();

// Prints "ERROR: Can't open a window ({reason}); ..." on standard error and
// ends the run with exit code 1.
[[noreturn]] void CantOpenWindow(const std::string& reason);

}  // namespace morvane
