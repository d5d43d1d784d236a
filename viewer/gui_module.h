// The contract between the program and the viewer module that it loads only
// when a window is needed: the module's file name, the one factory it
// exports and the version of this contract. Nothing here includes a toolkit
// header, so the program can use it without linking the toolkit.
#pragma once

#include <string>

#include "viewer/gui.h"

namespace morvane {

// File name of the module. It lies in the same directory as the executable
// (a build folder) or, installed, in kViewerModuleInstallDir below the
// installation prefix, which is the parent of the executable's directory.
inline constexpr const char* kViewerModuleFile = "libmorvane_viewer_module.so";
inline constexpr const char* kViewerModuleInstallDir = "lib/morvane";
// Name of the exported factory.
inline constexpr const char* kCreateViewerGuiSymbol = "MorvaneCreateViewerGui";
// Bumped whenever Gui, ViewerModel or the factory change shape.
inline constexpr int kViewerModuleVersion = 3;

// Creates the GUI (the toolkit's application object included). On failure
// returns nullptr and sets *reason to a short lower-case text ("no
// display"). Never ends the process and never aborts.
using CreateViewerGuiFunction = Gui* (*)(int version, std::string* reason);

}  // namespace morvane
