// The run state: what the command line, the dialogs and the viewer decided.
// The driver owns one per run and hands it to the steps that read or fill
// it.
#pragma once

#include <string>
#include <vector>

#include "core/render/render.h"

namespace morvane {

struct RunState {
  std::string InputFile;  // path of the file to analyse
  // Framework form: every input given, in order (InputFile is the first).
  std::vector<std::string> Inputs;
  bool JsonLines = false;  // -j: one JSON line per input on standard output
  std::string SaveFile;   // path to export to; "" = no export
  bool NoGui = false;     // no viewer window; errors go to the console
  bool LegacyMode = false;  // the command line is read by the legacy loop
  BarScale Scale = BarScale::kLinear;  // how every drawn image scales its bars
};

// Exit codes of the run.
inline constexpr int kExitOk = 0;       // normal end, help request
inline constexpr int kExitFailed = 1;   // the work failed
inline constexpr int kExitUsage = 2;    // the command line cannot be used

}  // namespace morvane
