// The Windows GUI: the system's own windows and dialogs, linked into the
// program. When the viewer window cannot be created the run ends the way a
// run without a display does elsewhere: one line on standard error and
// exit code 1.
#include "app/gui_loader.h"
#include "viewer/win32/gui.h"

namespace morvane {

Gui* LoadGui() { return new win32::Win32Gui(nullptr, nullptr, &CantOpenWindow); }

}  // namespace morvane
