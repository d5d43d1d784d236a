// The Windows GUI: the system's own windows and dialogs, linked into the
// program. A viewer window or dialog that cannot be shown at all ends the
// run the way a run without a display does elsewhere: one line on standard
// error and exit code 1 (the driver catches WindowUnavailable). A console
// that the system made for this run alone is let go first.
#include "app/gui_loader.h"
#include "host/console.h"
#include "viewer/win32/gui.h"

namespace morvane {

std::unique_ptr<Gui> LoadGui(std::string*) {
  // A console made for this run alone would stand beside the viewer.
  LeaveOwnConsole();
  return std::make_unique<win32::Win32Gui>(nullptr, nullptr, &ThrowWindowUnavailable);
}

}  // namespace morvane
