// Everything in a run that needs a window, behind one interface, so that the
// GUI toolkit is loaded only when a window is really needed and tests can
// answer dialogs themselves. Nothing here includes a toolkit header.
#pragma once

#include <string>
#include <vector>

#include "platform/raster.h"

namespace morvane {

// What the viewer window shows: histogram k and its thumbnail.
struct ViewerModel {
  bool is_pe = false;  // the window gets the 80-pixel thumbnail strip
  // Full-size histograms, index = histogram number; index 0 is the whole
  // file. Thumbnails exist only when there is more than one histogram
  // (a PE file with sections).
  std::vector<const Image*> histograms;
  std::vector<const Image*> thumbnails;
};

class Gui {
 public:
  virtual ~Gui() = default;
  // Modal open-file dialog; the chosen path or "" when cancelled.
  virtual std::string AskOpenFile(const std::string& title) = 0;
  // Modal message box with an OK button and no icon.
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
  // Shows the viewer window until the user closes it, then runs the closing
  // save prompt, which may fill *save_file when it is "".
  virtual void ShowViewer(const ViewerModel& model, std::string* save_file) = 0;
};

// The GUI of this run, loaded on first use. When no window can be opened it
// prints the reason on standard error and ends the run with exit code 1.
Gui& GetGui();
// Replaces the GUI (tests); nullptr restores loading on first use.
void SetGuiForTesting(Gui* gui);
// Closes the GUI's windows and shuts the toolkit down; nothing when it was
// never loaded. Part of the end of the run (also registered to run at exit).
void ReleaseGui();

}  // namespace morvane
