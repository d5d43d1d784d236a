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
#include "app/run_plan.h"
#include "app/run_state.h"
#include "app/status_line.h"
#include "app/usage.h"
#include "core/analysis/analyze.h"
#include "core/export/export.h"
#include "diag/callstack.h"
#include "diag/report.h"
#include "host/console.h"
#include "host/process.h"
#include "morvane/morvane.h"
#include "params/params.h"
#include "platform/line_text.h"
#include "platform/output_file.h"
#include "viewer/gui.h"
#include "viewer/numbers.h"

namespace morvane {
namespace {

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

// Exports the analysis to `save_file` and turns what happened into the
// run's messages and exit code.
int ExportRun(const RunPlan& plan, const std::string& save_file, const FileAnalysis& analysis, RunGui& gui) {
  ExportOptions options;
  options.scale = plan.Scale;
  options.sheet = plan.Sheet;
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
    result = ExportHistograms(analysis, save_file, options, scratch);
  }
  switch (result.failure) {
    case ExportFailure::kNone:
      break;
    case ExportFailure::kUnsupportedFormat: {
      // Only a path the viewer's prompt named gets here: without the
      // viewer the run ended after the input checks.
      const std::string message = UnsupportedFormatMessage(result.extension);
      if (!plan.Viewer) ShowUsageAndExit(message, kExitFailed);
      gui.Get().ShowMessage("morvane", message);
      return kExitOk;
    }
    case ExportFailure::kCantWrite:
      ShowUsageAndExit("ERROR: Can't write file \"" + OneLineName(save_file) + "\"", kExitFailed);
  }
  return result.not_written.empty() ? kExitOk : kExitFailed;
}

// The run of one input, as `plan` says: the dialog when it asks for the
// file, the input checks, the analysis, the viewer and the export.
int RunOneInput(const RunPlan& plan, RunGui& gui) {
  std::string input = plan.InputFile;
  if (plan.AskForInput) input = gui.Get().AskOpenFile("Select a file to generate histogram(s) for");

  const SaveTarget save = plan.SaveFor(input);
  const bool ends_after_checks = plan.EndsAfterInputChecks(save);
  FileAnalysis analysis;
  if (ends_after_checks) {
    // No file could be written: the input's own messages first, then the
    // format's, and nothing of the input is counted.
    CheckInputFile(input, &analysis);
  } else {
    AnalyzeOptions options = plan.AnalysisFor(plan.Exports() ? &save : nullptr);
    // "counting 37% ..." while that takes a while.
    std::optional<StatusLine> line;
    if (auto output = TerminalProgressOutput()) {
      line.emplace(std::move(*output));
      options.progress = CountingReporter(*line);
    }
    AnalyzeFile(input, options, &analysis);
  }
  switch (analysis.status) {
    case AnalyzeStatus::kOk:
      break;
    case AnalyzeStatus::kEmpty:
      ShowUsageAndExit("ERROR: Empty file \"" + OneLineName(input) + "\"!", kExitFailed);
    case AnalyzeStatus::kCantOpen:
    case AnalyzeStatus::kReadError:
    case AnalyzeStatus::kCancelled:
      ShowUsageAndExit("ERROR: Can't open file \"" + OneLineName(input) + "\"!", kExitFailed);
  }
  if (ends_after_checks) ShowUsageAndExit(UnsupportedFormatMessage(save.parts.extension), kExitFailed);

  std::string save_file = plan.SaveFile;
  if (plan.Viewer) gui.Get().ShowViewer(BuildViewerModel(analysis, plan.Scale), &save_file);
  if (save_file.empty()) return kExitOk;
  return ExportRun(plan, save_file, analysis, gui);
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

  // The command line as given, then the run it asks for, resolved once.
  RunState run;
  ReadCommandLine(&run);
  RunPlan plan;
  PlanError error;
  if (!ResolveRunPlan(run, &plan, &error)) {
    if (error.UsageText) ShowUsageAndExit(error.Message, error.ExitCode);
    PrintErrorLine("morvane: ", error.Message);
    return error.ExitCode;
  }
  return plan.Batch ? RunBatch(plan) : RunOneInput(plan, gui);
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
