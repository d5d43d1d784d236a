#include "app/gui.h"

#include <cstdio>

#include "platform/process.h"

namespace morvane {
namespace {
Gui* g_test_gui = nullptr;
}  // namespace

Gui& GetGui() {
  if (g_test_gui) return *g_test_gui;
  std::fputs("ERROR: This build has no viewer window; use -n to run without GUI\n", stderr);
  EndProcess(1);
}

void SetGuiForTesting(Gui* gui) { g_test_gui = gui; }

}  // namespace morvane
