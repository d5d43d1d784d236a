#include "app/batch.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/input_naming.h"
#include "app/status_line.h"
#include "core/analysis/analyze.h"
#include "core/analysis/input_queue.h"
#include "core/export/data_export.h"
#include "core/export/export.h"
#include "host/console.h"
#include "host/terminal.h"
#include "morvane/morvane.h"
#include "platform/ascii.h"
#include "platform/line_text.h"
#include "platform/output_file.h"
#include "platform/system_error.h"
#include "platform/worker_thread.h"

namespace morvane {
namespace {

// What one input gave, made on a worker and written by the run's thread.
struct InputOutcome {
  // Set when the input could not be analysed: its one error line; nothing
  // else is written for it.
  std::string failure;
  std::string json_line;  // with -j: the document on one line and LF
  bool exports = false;   // with -s: `files` is what to write
  PreparedExport files;
  FileIdentity identity;  // the input itself, never written over
};

// The memory kept for images encoded before, which later inputs may draw
// the same.
constexpr std::size_t kImageCacheBudget = std::size_t{32} << 20;
// The memory that outcomes waiting to be written behind a slow input may
// hold before the workers wait for it too.
constexpr std::size_t kWaitingOutcomesBudget = std::size_t{64} << 20;

// The heap memory a string holds: its capacity and the terminating zero
// (a short one held inside the string itself is counted too).
std::size_t HeapBytes(const std::string& text) { return text.capacity() + 1; }

// Gives back what the outcome's buffers hold beyond their contents: text
// and images grow by doubling while they are made.
void ShrinkOutcome(InputOutcome& outcome) {
  outcome.failure.shrink_to_fit();
  outcome.json_line.shrink_to_fit();
  outcome.files.extension.shrink_to_fit();
  outcome.files.files.shrink_to_fit();
  for (PreparedFile& file : outcome.files.files) {
    file.path.shrink_to_fit();
    file.bytes.shrink_to_fit();
  }
}

// The memory an outcome holds, as allocated.
std::size_t OutcomeBytes(const InputOutcome& outcome) {
  std::size_t bytes = HeapBytes(outcome.failure) + HeapBytes(outcome.json_line) + HeapBytes(outcome.files.extension) +
                      outcome.files.files.capacity() * sizeof(PreparedFile);
  for (const PreparedFile& file : outcome.files.files) bytes += HeapBytes(file.path) + HeapBytes(file.bytes);
  return bytes;
}

std::string ReadFailureLine(const std::string& input, AnalyzeStatus status, int error) {
  switch (status) {
    case AnalyzeStatus::kEmpty:
      return InputProblemLine(input, "empty file");
    case AnalyzeStatus::kCantOpen:
      return InputErrorLine(input, "can't open", error);
    case AnalyzeStatus::kReadError:
      return InputErrorLine(input, "can't read", error);
    case AnalyzeStatus::kCancelled:
      return InputProblemLine(input, "cancelled");
    case AnalyzeStatus::kOk:
      break;
  }
  return "";
}

// The work on one input, on a worker thread. Once the input is analysed
// and before its outcome is made, `reserve` is given an upper bound of the
// memory the outcome will hold; it waits until that memory may be used,
// and false means the run stops.
InputOutcome WorkOn(const RunPlan& plan, const std::string& input, unsigned count_threads, ExportScratch& scratch,
                    ReadBuffer& read, EncodedImageCache& cache, const std::function<bool(std::size_t)>& reserve) {
  InputOutcome outcome;
  outcome.exports = plan.Exports();
  SaveTarget save = plan.SaveFor(input);
  FileAnalysis analysis;
  if (outcome.exports && save.NamesNoFormat()) {
    // Nothing can be exported: the failure is told once the input checks
    // pass. The input is still read for its JSON line; without one nothing
    // of it is counted.
    outcome.files.failure = ExportFailure::kUnsupportedFormat;
    outcome.files.extension = save.parts.extension;
    if (!plan.JsonLines) {
      const AnalyzeStatus status = CheckInputFile(input, &analysis);
      if (status != AnalyzeStatus::kOk) outcome.failure = ReadFailureLine(input, status, analysis.error);
      return outcome;
    }
  }
  AnalyzeOptions options = plan.AnalysisFor(outcome.exports ? &save : nullptr);
  options.threads = count_threads;
  const AnalyzeStatus status = AnalyzeFile(input, options, &analysis, read);
  if (status != AnalyzeStatus::kOk) {
    outcome.failure = ReadFailureLine(input, status, analysis.error);
    return outcome;
  }
  if (outcome.exports && save.names_content) {
    if (analysis.sha256.empty()) {
      outcome.failure = InputProblemLine(input, "can't name the export: the file's SHA-256 could not be computed");
      return outcome;
    }
    save = plan.SaveFor(input, analysis.sha256);
  }
  outcome.identity = InputIdentity(analysis);
  const bool prepares = outcome.exports && outcome.files.failure == ExportFailure::kNone;
  std::size_t bound = 0;
  if (plan.JsonLines) bound += HistogramsJsonBound(analysis) + 1;
  if (prepares) bound += PreparedExportBound(analysis, save.path);
  if (!reserve(bound)) return outcome;
  if (plan.JsonLines) outcome.json_line = HistogramsJson(analysis, JsonLayout::kOneLine) + "\n";
  if (prepares) {
    outcome.files = PrepareExport(analysis, save.path, plan.Scale, scratch, &cache, plan.Sheet, save.target);
  }
  return outcome;
}

// Writes what the inputs gave, in input order, and counts the failures.
class OutputWriter {
 public:
  // `inputs`: every input of the run. None of them is ever written over,
  // whichever input's export would do it: a later input must still be read
  // as it was when the run began.
  // `names_from_pattern`: the save paths are made from a pattern.
  OutputWriter(std::optional<ProgressOutput> progress, const std::vector<std::string>& inputs,
               bool names_from_pattern)
      : names_from_pattern_(names_from_pattern) {
    if (progress) line_.emplace(std::move(*progress));
    // JSON lines that go to a file or a pipe never meet the status line.
    lines_share_screen_ = line_.has_value() && StandardOutputIsTerminal();
    for (const std::string& input : inputs) inputs_.Add(input);
  }

  // Writes the outcome of `input`; false when the input failed.
  bool Write(const std::string& input, const InputOutcome& outcome) {
    if (!outcome.failure.empty()) return Fail(outcome.failure);
    if (!outcome.json_line.empty()) {
      if (lines_share_screen_) ClearLine();
      // Each line reaches a reader as soon as it is made; once standard
      // output fails, the run stops.
      int error = 0;
      if (!PrintTextNow(outcome.json_line, &error)) {
        output_error_ = error;
        return false;
      }
    }
    if (!outcome.exports) return true;
    const PreparedExport& files = outcome.files;
    if (files.failure == ExportFailure::kUnsupportedFormat) {
      return Fail(InputProblemLine(
          input, "can't save: unsupported image format \"" + OneLineName(files.extension) + "\""));
    }
    for (const PreparedFile& file : files.files) {
      // A name made from the input's name may spell a device (an input
      // named con.dll on Windows); the export never goes there.
      if (names_from_pattern_ && NamesDevice(file.path)) {
        return Fail(InputProblemLine(input, "can't write \"" + OneLineName(file.path) + "\": it names a device"));
      }
      // Which file stands at the path now, if any: looked up once for both
      // checks.
      const FileIdentity there = PathIdentity(file.path);
      if (written_.Holds(file.path, there)) {
        return Fail(InputProblemLine(input, "can't write \"" + OneLineName(file.path) +
                                                "\": an earlier input of this run wrote that file"));
      }
      if (inputs_.Holds(file.path, there)) {
        return Fail(
            InputProblemLine(input, "can't write \"" + OneLineName(file.path) + "\": it is an input of this run"));
      }
    }
    // The input's one line tells its first failed file and how many
    // failed in all.
    std::string first_failure;
    std::size_t failed_files = 0;
    const auto failed = [&](const std::string& path, int error) {
      if (failed_files++ == 0) first_failure = WriteFailureLine(input, path, error, outcome.identity);
    };
    ExportOptions options;
    options.not_written = failed;
    const ExportResult result = WritePreparedExport(files, outcome.identity, options);
    for (const std::string& path : result.written) written_.Add(path);
    if (result.failure == ExportFailure::kCantWrite && !files.files.empty()) {
      failed(files.files.front().path, result.error);
    }
    if (failed_files == 0) return true;
    if (failed_files > 1) first_failure += " (" + std::to_string(failed_files) + " files failed)";
    return Fail(first_failure);
  }

  // Whether standard output failed (then nothing more is written), and the
  // system's error code for that.
  bool OutputFailed() const { return output_error_.has_value(); }
  int OutputError() const { return *output_error_; }

  bool Fail(const std::string& line) {
    Report(line);
    return false;
  }

  void ShowProgress(std::size_t done, std::size_t total, std::size_t failed) {
    if (!line_) return;
    line_->Update([&](std::chrono::nanoseconds) { return FilesStatus(done, total, failed); });
  }

  void ClearLine() {
    if (line_) line_->Clear();
  }

 private:
  // The line for a file of `input` that could not be written: the system's
  // reason, or, where the system gave none, that the file is the input
  // itself or that its image could not be made.
  static std::string WriteFailureLine(const std::string& input, const std::string& path, int error,
                                      const FileIdentity& identity) {
    const std::string what = "can't write \"" + OneLineName(path) + "\"";
    if (error != 0) return InputErrorLine(input, what, error);
    if (PathIdentity(path).SameFileAs(identity)) return InputProblemLine(input, what + ": it is the input file");
    return InputProblemLine(input, what + ": the image could not be made");
  }

  void Report(const std::string& line) {
    ClearLine();
    PrintErrorLine(line);
  }

  bool names_from_pattern_ = false;
  std::optional<int> output_error_;
  std::optional<StatusLine> line_;
  bool lines_share_screen_ = false;  // standard output is the terminal too
  WrittenFiles written_;
  WrittenFiles inputs_;
};

// The work on one input of the run, with the scratch memory of one worker
// and `count_threads` counting threads: an input that fails in an
// unexpected way fails alone.
WorkerPool<InputOutcome>::Work MakeWorker(const RunPlan& plan, EncodedImageCache& cache, unsigned count_threads) {
  auto scratch = std::make_shared<ExportScratch>();
  auto read = std::make_shared<ReadBuffer>();
  return [&plan, &cache, scratch, read, count_threads](std::size_t index,
                                                       const WorkerPool<InputOutcome>::Reserve& reserve) {
    const std::string& input = plan.Inputs[index];
    InputOutcome outcome;
    try {
      outcome = WorkOn(plan, input, count_threads, *scratch, *read, cache, reserve);
      ShrinkOutcome(outcome);
    } catch (const std::bad_alloc&) {
      outcome = InputOutcome{};
      outcome.failure = InputProblemLine(input, "out of memory");
    } catch (const std::exception& e) {
      outcome = InputOutcome{};
      outcome.failure = InputProblemLine(input, e.what());
    }
    return outcome;
  };
}

}  // namespace

unsigned CountThreadsPerInput(std::size_t inputs, unsigned workers) {
  if (workers <= 1 || inputs == 0 || inputs >= workers) return 1;
  return workers / static_cast<unsigned>(inputs);
}

std::size_t InputsInFlight(unsigned workers) { return 2 * static_cast<std::size_t>(workers < 1 ? 1 : workers); }

std::string WrittenFiles::Key(const std::string& path) { return FileNamesIgnoreCase() ? AsciiLower(path) : path; }

std::string WrittenFiles::Key(const FileIdentity& identity) {
  return std::to_string(identity.device) + ":" + std::to_string(identity.inode);
}

bool WrittenFiles::Holds(const std::string& path, const FileIdentity& identity) const {
  if (paths_.count(Key(path)) != 0) return true;
  return identity.known && identities_.count(Key(identity)) != 0;
}

void WrittenFiles::Add(const std::string& path) {
  paths_.insert(Key(path));
  const FileIdentity identity = PathIdentity(path);
  if (identity.known) identities_.insert(Key(identity));
}

int RunBatch(const RunPlan& plan) {
  const unsigned workers = static_cast<unsigned>(UsableCpuCount());
  InputQueue<InputOutcome> queue(plan.Inputs.size(), InputsInFlight(workers), kWaitingOutcomesBudget);
  OutputWriter writer(TerminalProgressOutput(), plan.Inputs, plan.SavePattern);
  EncodedImageCache cache(kImageCacheBudget);
  std::size_t failed = 0;
  std::optional<int> output_error;
  // A reader that leaves (`| head`) ends the run by the rule below, not by
  // a signal.
  if (plan.JsonLines) FailWritesToClosedPipes();
  {
    // An interrupted write leaves no temporary file behind; only this
    // thread writes, and only it takes the signals.
    const OutputSignalScope interrupt_cleanup;
    const unsigned count_threads = CountThreadsPerInput(plan.Inputs.size(), workers);
    WorkerPool<InputOutcome> pool(queue);
    pool.Start(
        workers, [&plan, &cache, count_threads] { return MakeWorker(plan, cache, count_threads); }, OutcomeBytes);
    for (std::size_t i = 0; i < plan.Inputs.size(); ++i) {
      InputOutcome outcome;
      while (!queue.TakeOutcome(i, kProgressInterval, &outcome)) {
        writer.ShowProgress(queue.Finished(), plan.Inputs.size(), failed);
      }
      if (!writer.Write(plan.Inputs[i], outcome)) ++failed;
      outcome = InputOutcome{};
      queue.Written();
      if (writer.OutputFailed()) {
        output_error = writer.OutputError();
        break;  // the workers stop as the pool goes
      }
      writer.ShowProgress(queue.Finished(), plan.Inputs.size(), failed);
    }
  }
  writer.ClearLine();
  if (output_error) {
    PrintErrorLine("morvane: can't write to standard output: ", SystemErrorText(*output_error));
    return kExitFailed;
  }
  return failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace morvane
