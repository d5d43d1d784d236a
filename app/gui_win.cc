// The Windows GUI. The Win32 viewer is not part of this build yet, so a run
// that needs a window ends the way a run without a display does elsewhere:
// one line on standard error and exit code 1. This is where the Win32
// implementation of Gui (dialogs, viewer window, save prompt) is created.
#include "app/gui_loader.h"

namespace morvane {

Gui* LoadGui() { CantOpenWindow("no viewer in this build"); }

}  // namespace morvane
