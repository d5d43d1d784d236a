// What the program asks of a GUI: the open-file dialog, the message box and
// the viewer window with its closing save prompt, behind one interface, so
// that the GUI toolkit is loaded only when a window is really needed and
// tests can answer dialogs themselves. The closing save prompt is written
// here once, over a few primitives each toolkit provides. Nothing here
// includes a toolkit header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvane/morvane.h"
#include "viewer/layout.h"

namespace morvane {

// What the viewer window shows. The model owns its images.
struct ViewerModel {
  bool is_pe = false;  // the window gets the 80-pixel thumbnail strip
  // Full-size histograms, index = histogram number; index 0 is the whole
  // file. An image without pixels shows as empty.
  std::vector<Image> histograms;
  // A column of thumbnail buttons, one per histogram, made from the
  // histograms when the window is built (a PE file with sections).
  bool thumbnails = false;

  // What the hover readout, the scale key and the profile key work from.
  // `histograms` are drawn in `scale`; `other_scale` holds the same
  // histograms drawn in the other scale (empty: the key does nothing).
  BarScale scale = BarScale::kLinear;
  std::vector<Image> other_scale;
  // Per histogram, in the same order: its byte counts (none for a
  // histogram drawn without plots) and the file range it counts.
  struct Range {
    bool has_data = false;
    ByteCounts counts{};
    std::int64_t offset = 0;
    std::int64_t size = 0;
  };
  std::vector<Range> ranges;
  // The file's entropy profile; no points: the profile key does nothing.
  std::int64_t file_size = 0;
  std::int64_t profile_window = 0;
  std::vector<double> profile;
};

// Thrown by a GUI whose windows cannot be shown at all (no display, no
// desktop, the system refuses to make windows); `reason` says why. The
// program ends the run with a message when it catches one.
struct WindowUnavailable {
  std::string reason;
};
[[noreturn]] inline void ThrowWindowUnavailable(const std::string& reason) { throw WindowUnavailable{reason}; }

// The line printed on standard error when no window can be opened.
inline std::string CantOpenWindowMessage(const std::string& reason) {
  return "ERROR: Can't open a window (" + reason + "); use -n -s FILE to export without a window";
}

class Gui {
 public:
  virtual ~Gui() = default;
  // Modal open-file dialog; the chosen path or "" when cancelled.
  virtual std::string AskOpenFile(const std::string& title) = 0;
  // Modal message box with an OK button and no icon, owned by the last
  // viewer window shown (none before the first).
  virtual void ShowMessage(const std::string& title, const std::string& text) = 0;

  // Shows the viewer window until the user closes it, then, when *save_file
  // is "", asks whether to save and, on Yes, asks for the file name, which
  // is stored in *save_file ("" when the dialog is cancelled). A save path
  // given beforehand is kept without a question. Both questions belong to
  // the closed window, which is still on screen.
  void ShowViewer(const ViewerModel& model, std::string* save_file) {
    if (!ShowViewerUntilClosed(model)) return;
    if (!save_file->empty()) return;
    if (!AskYesNo(kSavePromptTitle, kSavePromptText)) return;
    *save_file = AskSaveFile(kSaveDialogTitle);
  }

 private:
  // The primitives of ShowViewer. Shows a new viewer window for `model` and
  // returns when the user closes it; the window then stays on screen,
  // inert, owned by the GUI until the GUI is destroyed. False when no
  // window could be shown (that has been reported already): nothing is
  // asked then.
  virtual bool ShowViewerUntilClosed(const ViewerModel& model) = 0;
  // Modal box with Yes and No, owned by the last viewer window shown; true
  // for Yes.
  virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
  // Modal save-file dialog with no preset name, no type filter and no
  // question when the file exists, owned by the last viewer window shown;
  // the chosen path or "" when cancelled.
  virtual std::string AskSaveFile(const std::string& title) = 0;
};

}  // namespace morvane
