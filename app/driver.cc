#include "app/driver.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/batch.h"
#include "app/gui_loader.h"
#include "app/patch_completion.h"
#include "app/run_state.h"
#include "app/status_line.h"
#include "app/usage.h"
#include "core/export/export.h"
#include "diag/callstack.h"
#include "diag/report.h"
#include "host/console.h"
#include "host/process.h"
#include "morvane/morvane.h"
#include "params/params.h"
#include "platform/ascii.h"
#include "platform/line_text.h"
#include "platform/output_file.h"
#include "viewer/gui.h"
#include "viewer/numbers.h"

namespace morvane {
namespace {

// Legacy mode is chosen when an argument, lower-cased, is exactly one of the
// deprecated switches. Arguments after "--" are inputs, never switches.
bool WantsLegacyMode() {
  for (int i = 0; i < ArgumentCount(); ++i) {
    const std::string a = AsciiLower(Argument(i));
    if (a == "--") return false;
    if (a == "-nogui" || a == "-save") return true;
  }
  return false;
}

// Reads the legacy switches. Every argument that is not a switch (nor the
// save path after -save) is an input, collected in `run.Inputs`; the input
// file is the last argument of the command line. After "--" every argument
// is an input, whatever it begins with.
void ReadLegacyCommandLine(RunState& run) {
  bool options_ended = false;
  for (int i = 0; i <= ArgumentCount() - 1; ++i) {
    const std::string a = AsciiLower(Argument(i));
    if (options_ended) {
      run.Inputs.push_back(Argument(i));
      run.InputFile = Argument(ArgumentCount() - 1);
    } else if (a == "--") {
      options_ended = true;
    } else if (a == "-nogui") {
      run.NoGui = true;
    } else if (a == "-save") {
      ++i;
      run.SaveGiven = true;
      run.SaveFile = Argument(i);
    } else if (a == "-h") {
      ShowUsageAndExit("", kExitOk);
    } else if (!a.empty() && a[0] == '-') {
      ShowUsageAndExit("ERROR: Unknown parameter \"" + OneLineName(Argument(i)) + "\"!", kExitUsage);
    } else {
      run.Inputs.push_back(Argument(i));
      run.InputFile = Argument(ArgumentCount() - 1);
    }
  }
}

void CheckRunState(const RunState& run) {
  if (run.InputFile.empty() && run.NoGui) {
    ShowUsageAndExit("ERROR: No file given to produce histogram from!", kExitUsage);
  }
  if (run.SaveFile.empty() && run.NoGui) {
    ShowUsageAndExit("ERROR: No file given to save histogram to!", kExitUsage);
  }
}

// The GUI of one run: the one the caller gave, or the platform's, loaded
// the first time a window or dialog is needed and released with the run.
class RunGui {
 public:
  explicit RunGui(Gui* given) : given_(given) {}
  Gui& Get() {
    if (given_) return *given_;
    if (!loaded_) {
      std::string reason;
      loaded_ = LoadGui(&reason);
      if (!loaded_) ThrowWindowUnavailable(reason);
    }
    return *loaded_;
  }
  // Closes the windows and shuts the toolkit down; nothing when it was
  // never loaded.
  void Release() { loaded_.reset(); }

 private:
  Gui* given_;
  std::unique_ptr<Gui> loaded_;
};

// The viewer owns what it shows: the histograms, drawn here from the
// analysis; it makes their thumbnails when it builds its window.
ViewerModel BuildViewerModel(const FileAnalysis& analysis, BarScale scale) { return MakeViewerModel(analysis, scale); }

// Exports the analysis to the run's save path and turns what happened into
// the run's messages and exit code.
int ExportRun(const RunState& run, const FileAnalysis& analysis, RunGui& gui) {
  ExportOptions options;
  options.scale = run.Scale;
  options.sheet = run.Sheet;
  ExportScratch scratch;
  ExportResult result;
  {
    // "writing images i/n" while that takes a while, taken away before a
    // warning is printed.
    std::optional<StatusLine> line;
    if (auto output = TerminalProgressOutput()) {
      line.emplace(std::move(*output));
      options.progress = ImageWritingReporter(*line);
    }
    options.not_written = [&line](const std::string& path, int) {
      if (line) line->Clear();
      PrintErrorLine("WARNING: Can't write file \"" + OneLineName(path) + "\"");
    };
    // An interrupted export leaves no temporary file behind.
    const OutputSignalScope interrupt_cleanup;
    result = ExportHistograms(analysis, run.SaveFile, options, scratch);
  }
  switch (result.failure) {
    case ExportFailure::kNone:
      break;
    case ExportFailure::kUnsupportedFormat: {
      const std::string message = "ERROR: Unsupported imageformat \"" + OneLineName(result.extension) + "\"";
      if (run.NoGui) ShowUsageAndExit(message, kExitFailed);
      gui.Get().ShowMessage("morvane", message);
      return kExitOk;
    }
    case ExportFailure::kCantWrite:
      ShowUsageAndExit("ERROR: Can't write file \"" + OneLineName(run.SaveFile) + "\"", kExitFailed);
  }
  return result.not_written.empty() ? kExitOk : kExitFailed;
}

// What a run starts from: an empty call stack, fresh diagnostics and an
// empty parameter framework.
void StartRun() {
  ResetCallstack();
  ResetDiagnostics();
  ResetProgramParameters();
}

int RunSteps(RunGui& gui) {
  StartRun();
  PatchCompletion();
  DefineProgramParameters();

  RunState run;
  run.LegacyMode = WantsLegacyMode();
  if (run.LegacyMode) {
    ReadLegacyCommandLine(run);
    CheckRunState(run);
    // The legacy form reads one file; several end as the framework form
    // ends with them, never with all but the last one left out.
    if (run.Inputs.size() > 1) return RunBatch(run);
  } else {
    ReadFrameworkCommandLine(&run);
    if (IsBatchRun(run)) return RunBatch(run);
    CheckRunState(run);
  }

  if (ArgumentCount() == 0 || (!run.NoGui && run.InputFile.empty())) {
    run.InputFile = gui.Get().AskOpenFile("Select a file to generate histogram(s) for");
  }

  // The file's SHA-256 is computed only where the data export may be
  // written: a headless run with a .json save path, or a window's save
  // prompt.
  // The entropy profile likewise, and for a page per input, which shows
  // both.
  AnalyzeOptions options;
  options.sha256 = !run.NoGui || WantsDataExport(run.SaveFile) || run.Sheet;
  options.profile = options.sha256;
  FileAnalysis analysis;
  {
    // "counting 37% ..." while that takes a while.
    std::optional<StatusLine> line;
    if (auto output = TerminalProgressOutput()) {
      line.emplace(std::move(*output));
      options.progress = CountingReporter(*line);
    }
    AnalyzeFile(run.InputFile, options, &analysis);
  }
  switch (analysis.status) {
    case AnalyzeStatus::kOk:
      break;
    case AnalyzeStatus::kEmpty:
      ShowUsageAndExit("ERROR: Empty file \"" + OneLineName(run.InputFile) + "\"!", kExitFailed);
    case AnalyzeStatus::kCantOpen:
    case AnalyzeStatus::kReadError:
    case AnalyzeStatus::kCancelled:
      ShowUsageAndExit("ERROR: Can't open file \"" + OneLineName(run.InputFile) + "\"!", kExitFailed);
  }

  if (!run.NoGui) gui.Get().ShowViewer(BuildViewerModel(analysis, run.Scale), &run.SaveFile);
  if (run.SaveFile.empty()) return kExitOk;
  return ExportRun(run, analysis, gui);
}

// True when a block of `bytes` can be allocated now.
bool CanAllocate(std::size_t bytes) {
  // Called through a volatile pointer, so the compiler cannot drop the
  // allocation and assume it succeeded.
  void* (*volatile allocate)(std::size_t) = &std::malloc;
  void* block = allocate(bytes);
  const bool ok = block != nullptr;
  std::free(block);
  return ok;
}

// Anything the run did not expect ends it with its reason on standard error
// and the failure exit code, never with an abort.
int ReportFailure(const char* reason) {
  PrintErrorLine("ERROR: ", reason);
  return kExitFailed;
}

}  // namespace

void ResetProgramState() {
  StartRun();
  SetLogSink({});
  ResetPatchHooks();
}

int RunProgram(int argc, const char* const* argv, Gui* gui) {
  // Throwing an exception takes memory too. When the process starts with so
  // little that not even a small block can be had, the C++ runtime could not
  // put any by for exceptions either, and the first failed allocation would
  // abort the process: report it here, before anything is done.
  if (!CanAllocate(96 << 10)) return ReportFailure("out of memory");
  int code = kExitOk;
  RunGui run_gui(gui);
  try {
    SetArguments(argc, argv);
    code = RunSteps(run_gui);
  } catch (const ProgramExit& exit) {
    code = exit.code;
  } catch (const WindowUnavailable& no_window) {
    PrintErrorLine(CantOpenWindowMessage(no_window.reason));
    code = kExitFailed;
  } catch (const std::bad_alloc&) {
    code = ReportFailure("out of memory");
  } catch (const std::exception& e) {
    code = ReportFailure(e.what());
  } catch (...) {
    code = ReportFailure("unexpected failure");
  }
  run_gui.Release();
  ReleasePlatform();
  return code;
}

}  // namespace morvane
