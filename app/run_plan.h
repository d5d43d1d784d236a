// The run as one value. The command line is read once into the run state
// (the switches as given, in the form they select), and the run state is
// resolved once into a plan: which inputs, whether the viewer is shown,
// what is written (image files, the JSON file, -j lines, a page per input),
// where each input's export goes and in which format, and what the analysis
// must make for it. The one-input run and the several-inputs run both
// follow the plan and decide none of this again.
#pragma once

#include <string>
#include <vector>

#include "app/run_state.h"
#include "core/export/export.h"
#include "morvane/analysis.h"
#include "platform/output_file.h"

namespace morvane {

// Reads the process's arguments into `run`: the legacy loop when an
// argument, lower-cased, is exactly -nogui or -save (before any "--"),
// else the framework. A help request, the version, and an argument that
// matches nothing end the run there, with the usage text or the version.
void ReadCommandLine(RunState* run);

// Where one input's export goes.
struct SaveTarget {
  // The save path: for a pattern, made for the input ("{sha256}" stays as
  // it is until the input's digest is known).
  std::string path;
  // Its format, extension and base.
  SavePathParts parts;
  // The path still waits for the input's SHA-256 ("{sha256}").
  bool names_content = false;
  // How the save path itself is written: a path the user typed, or one the
  // program made from a pattern (whatever stands there is replaced, never
  // followed).
  OutputTarget target = OutputTarget::kNamedByUser;

  // True when the path names no format: neither an image nor the data
  // export; nothing can be written there.
  bool NamesNoFormat() const { return !parts.data && !parts.format; }
};

struct RunPlan {
  // Several inputs in one process (-j, more than one input, or a pattern
  // without the viewer); otherwise one input.
  bool Batch = false;
  // The command line was read by the legacy loop.
  bool LegacyMode = false;
  // One input: the file to analyse ("" when the open-file dialog asks).
  std::string InputFile;
  // Several inputs: every input, in the order given.
  std::vector<std::string> Inputs;
  // One input: the open-file dialog asks for the file first.
  bool AskForInput = false;
  // One input: the viewer shows the histograms (and its closing prompt may
  // name a save path when none was given).
  bool Viewer = false;
  // Several inputs: one JSON line per input on standard output.
  bool JsonLines = false;
  // The save path as given, or the pattern each input's save path is made
  // from; "" = no export.
  std::string SaveFile;
  // The save path holds a placeholder made for each input (several inputs
  // only: a one-input run takes the path as it is).
  bool SavePattern = false;
  // How every drawn image scales its bars.
  BarScale Scale = BarScale::kLinear;
  // An image export writes one page per input.
  bool Sheet = false;

  bool Exports() const { return !SaveFile.empty(); }

  // Where the export of `input` goes, with `sha256` (lower-case hex, or ""
  // while not known) put in for "{sha256}". Without an export: an empty
  // path, which names no format.
  SaveTarget SaveFor(const std::string& input, const std::string& sha256 = "") const;

  // What the analysis of an input must make when its export goes to `save`
  // (null: no export): the digest and the entropy profile only where they
  // are shown (the viewer, the JSON document, a page) and the digest where
  // it names the export.
  AnalyzeOptions AnalysisFor(const SaveTarget* save) const;

  // One input without the viewer: an export in no known format is the
  // run's end. The input is checked (it opens and is not empty) and nothing
  // of it is counted. (Over several inputs, each such input fails alone
  // after the same checks.)
  bool EndsAfterInputChecks(const SaveTarget& save) const {
    return !Batch && !Viewer && Exports() && save.NamesNoFormat();
  }
};

// Why a command line cannot be used as it stands.
struct PlanError {
  // True: the message is shown below the usage text on standard output
  // (the one-input run's messages); false: one line on standard error,
  // "morvane: " and the message (the several-inputs run's).
  bool UsageText = true;
  std::string Message;
  int ExitCode = kExitUsage;
};

// Resolves `run` into `plan`; false, with `error` filled, when the command
// line cannot be used. The checks come in the order the run makes them:
// a legacy command line first gets the one-input checks, then (several
// inputs) those of a run over several inputs; a framework command line gets
// the one or the other. The save path's format is not a reason to refuse
// the command line: it ends the run after the input checks.
bool ResolveRunPlan(const RunState& run, RunPlan* plan, PlanError* error);

// "ERROR: Unsupported imageformat \"{extension}\"": a save path in no known
// format, in a run of one input.
std::string UnsupportedFormatMessage(const std::string& extension);

}  // namespace morvane
