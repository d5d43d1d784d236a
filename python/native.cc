// morvane._native: the core library as Python sees it. The Python package
// (morvane/__init__.py) turns what these functions return into Analysis
// objects and exceptions; everything here works on raw values: paths as
// bytes, status codes and system error codes.
//
// Counting, drawing and writing files run with the GIL released; nothing
// here touches a Python object while it is released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/analysis/input_queue.h"
#include "morvane/morvane.h"
#include "platform/worker_thread.h"

namespace py = pybind11;

namespace morvane {
namespace {

using AnalysisPtr = std::shared_ptr<FileAnalysis>;

// Status codes as the Python side reads them.
enum PyStatus : int { kPyOk = 0, kPyCantOpen = 1, kPyEmpty = 2, kPyReadError = 3, kPyCancelled = 4 };

int StatusCode(AnalyzeStatus status) {
  switch (status) {
    case AnalyzeStatus::kOk: return kPyOk;
    case AnalyzeStatus::kCantOpen: return kPyCantOpen;
    case AnalyzeStatus::kEmpty: return kPyEmpty;
    case AnalyzeStatus::kReadError: return kPyReadError;
    case AnalyzeStatus::kCancelled: return kPyCancelled;
  }
  return kPyReadError;
}

// What one analysis gave: its status, the system's error code and, when it
// succeeded, the analysis.
struct Outcome {
  int status = kPyOk;
  int error = 0;
  AnalysisPtr analysis;
};

AnalyzeOptions Options(bool sha256, unsigned threads) {
  AnalyzeOptions options;
  options.sha256 = sha256;
  // The JSON document carries the entropy profile as well.
  options.profile = sha256;
  options.threads = threads;
  return options;
}

Outcome OutcomeOf(AnalyzeStatus status, std::shared_ptr<FileAnalysis> analysis) {
  Outcome outcome;
  outcome.status = StatusCode(status);
  outcome.error = analysis->error;
  if (status == AnalyzeStatus::kOk) outcome.analysis = std::move(analysis);
  return outcome;
}

Outcome Analyze(const std::string& path, bool sha256, unsigned threads) {
  auto analysis = std::make_shared<FileAnalysis>();
  const AnalyzeStatus status = AnalyzeFile(path, Options(sha256, threads), analysis.get());
  return OutcomeOf(status, std::move(analysis));
}

py::tuple OutcomeTuple(Outcome outcome) {
  py::object analysis = outcome.analysis ? py::cast(std::move(outcome.analysis)) : py::none();
  return py::make_tuple(outcome.status, outcome.error, std::move(analysis));
}

py::tuple AnalyzePath(const py::bytes& path, bool sha256, unsigned threads) {
  std::string name = path;
  Outcome outcome;
  {
    const py::gil_scoped_release unlocked;
    outcome = Analyze(name, sha256, threads);
  }
  return OutcomeTuple(std::move(outcome));
}

// Analyses the bytes of any object with the buffer protocol where they lie:
// the buffer is held (so a bytearray cannot be resized meanwhile) and read
// with the GIL released.
py::tuple AnalyzeBuffer(const py::object& data, const py::bytes& name, bool sha256, unsigned threads) {
  Py_buffer view;
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  struct Held {
    Py_buffer* view;
    ~Held() { PyBuffer_Release(view); }
  } held{&view};
  const std::string label = name;
  auto analysis = std::make_shared<FileAnalysis>();
  AnalyzeStatus status;
  {
    const py::gil_scoped_release unlocked;
    status = AnalyzeBytes(view.buf, static_cast<std::size_t>(view.len), label, Options(sha256, threads),
                          analysis.get());
  }
  return OutcomeTuple(OutcomeOf(status, std::move(analysis)));
}

// The memory an analysis holds, for the bound on what waits to be taken.
std::size_t AnalysisBytes(const Outcome& outcome) {
  if (!outcome.analysis) return 0;
  const FileAnalysis& analysis = *outcome.analysis;
  std::size_t bytes = sizeof(FileAnalysis) + analysis.path.size() + analysis.sha256.size();
  for (const HistogramPlan& plan : analysis.plans) {
    bytes += sizeof(HistogramPlan) + (plan.caption.size() + plan.full_name.size()) * sizeof(char32_t) +
             plan.section_name.size();
  }
  return bytes;
}

// The waiting memory a batch may hold behind a slow input, as the
// program's own batch.
constexpr std::size_t kWaitingAnalysesBudget = std::size_t{64} << 20;

// analyze_many's engine: the inputs analysed on worker threads, taken out
// in input order.
class Batch {
 public:
  Batch(std::vector<std::string> paths, bool sha256, unsigned workers)
      : paths_(std::move(paths)),
        sha256_(sha256),
        workers_(WorkersFor(paths_.size(), workers)),
        count_threads_(CountThreadsPerInput(paths_.size(), workers_)),
        queue_(paths_.size(), InputsInFlight(workers_), kWaitingAnalysesBudget),
        pool_(queue_) {
    pool_.Start(
        workers_,
        [this] {
          return [this](std::size_t index, const WorkerPool<Outcome>::Reserve&) {
            try {
              return Analyze(paths_[index], sha256_, count_threads_);
            } catch (const std::bad_alloc&) {
              Outcome outcome;
              outcome.status = kPyReadError;
              outcome.error = ENOMEM;
              return outcome;
            }
          };
        },
        AnalysisBytes);
  }
  ~Batch() { Close(); }

  // The outcome of input `index`, the next one in order. Waits with the GIL
  // released, and lets Python's signal handlers run (Ctrl-C) while it waits.
  py::tuple Take(std::size_t index) {
    if (closed_) throw std::runtime_error("the batch is closed");
    if (index >= paths_.size()) throw py::index_error("no such input");
    Outcome outcome;
    for (;;) {
      bool taken = false;
      {
        const py::gil_scoped_release unlocked;
        taken = queue_.TakeOutcome(index, std::chrono::milliseconds(100), &outcome);
      }
      if (taken) break;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return OutcomeTuple(std::move(outcome));
  }

  // Stops the workers: what they hold is finished, nothing more is taken.
  void Close() {
    if (closed_) return;
    closed_ = true;
    if (PyGILState_Check() != 0) {
      const py::gil_scoped_release unlocked;
      pool_.StopAndJoin();
    } else {
      pool_.StopAndJoin();
    }
  }

  unsigned workers() const { return workers_; }

 private:
  // `asked` workers (0: one per usable CPU), never more than inputs.
  static unsigned WorkersFor(std::size_t inputs, unsigned asked) {
    std::size_t workers = asked == 0 ? static_cast<std::size_t>(UsableCpuCount()) : asked;
    if (workers > inputs) workers = inputs;
    return static_cast<unsigned>(workers < 1 ? 1 : workers);
  }

  // Counting threads for each input: one, so that threads never multiply,
  // unless there are fewer inputs than workers, as in the program's batch.
  static unsigned CountThreadsPerInput(std::size_t inputs, unsigned workers) {
    if (workers <= 1 || inputs == 0 || inputs >= workers) return 1;
    return workers / static_cast<unsigned>(inputs);
  }

  // Inputs in flight per worker: as many as the program's batch.
  static std::size_t InputsInFlight(unsigned workers) { return 2 * static_cast<std::size_t>(workers); }

  const std::vector<std::string> paths_;
  const bool sha256_;
  const unsigned workers_;
  const unsigned count_threads_;
  InputQueue<Outcome> queue_;
  WorkerPool<Outcome> pool_;
  bool closed_ = false;
};

py::array_t<std::uint64_t> CountsMatrix(const FileAnalysis& analysis) {
  const auto rows = static_cast<py::ssize_t>(analysis.plans.size());
  py::array_t<std::uint64_t> matrix({rows, py::ssize_t{256}});
  std::uint64_t* out = matrix.mutable_data();
  for (const HistogramPlan& plan : analysis.plans) {
    if (plan.has_data) {
      std::memcpy(out, plan.counts.data(), 256 * sizeof(std::uint64_t));
    } else {
      std::memset(out, 0, 256 * sizeof(std::uint64_t));
    }
    out += 256;
  }
  matrix.attr("flags").attr("writeable") = false;
  return matrix;
}

const HistogramPlan& PlanAt(const FileAnalysis& analysis, py::ssize_t number) {
  if (number < 0 || static_cast<std::size_t>(number) >= analysis.plans.size()) {
    throw py::index_error("no histogram number " + std::to_string(number) + " (there are " +
                          std::to_string(analysis.plans.size()) + ")");
  }
  return analysis.plans[static_cast<std::size_t>(number)];
}

py::array_t<std::uint8_t> Draw(const FileAnalysis& analysis, py::ssize_t number, bool log) {
  const HistogramPlan& plan = PlanAt(analysis, number);
  Image image;
  {
    const py::gil_scoped_release unlocked;
    DrawPlan(plan, image, log ? BarScale::kLogarithmic : BarScale::kLinear);
  }
  py::array_t<std::uint8_t> pixels({py::ssize_t{image.height}, py::ssize_t{image.width}, py::ssize_t{3}});
  std::memcpy(pixels.mutable_data(), image.pixels.data(), image.pixels.size());
  return pixels;
}

// Exports like `morvane -n -s save_path`: (failure, extension, written
// paths, the save path's failure or None, the failures of further files).
py::tuple Export(const FileAnalysis& analysis, const py::bytes& save_path, bool log) {
  const std::string path = save_path;
  std::vector<std::pair<std::string, int>> failed;
  ExportResult result;
  {
    const py::gil_scoped_release unlocked;
    ExportOptions options;
    options.scale = log ? BarScale::kLogarithmic : BarScale::kLinear;
    options.not_written = [&failed](const std::string& file, int error) { failed.emplace_back(file, error); };
    ExportScratch scratch;
    result = ExportHistograms(analysis, path, options, scratch);
  }
  py::list written;
  for (const std::string& file : result.written) written.append(py::bytes(file));
  py::list not_written;
  for (const auto& [file, error] : failed) not_written.append(py::make_tuple(py::bytes(file), error));
  py::object cant_write = py::none();
  if (result.failure == ExportFailure::kCantWrite) cant_write = py::make_tuple(py::bytes(path), result.error);
  return py::make_tuple(static_cast<int>(result.failure), result.extension, written, cant_write, not_written);
}

}  // namespace
}  // namespace morvane

PYBIND11_MODULE(_native, m) {
  using namespace morvane;
  m.doc() = "The compiled core of morvane; use the package morvane, not this module.";
  m.attr("__version__") = MORVANE_VERSION_STRING;
  m.attr("STATUS_OK") = static_cast<int>(kPyOk);
  m.attr("STATUS_CANT_OPEN") = static_cast<int>(kPyCantOpen);
  m.attr("STATUS_EMPTY") = static_cast<int>(kPyEmpty);
  m.attr("STATUS_READ_ERROR") = static_cast<int>(kPyReadError);
  m.attr("STATUS_CANCELLED") = static_cast<int>(kPyCancelled);
  m.attr("EXPORT_UNSUPPORTED_FORMAT") = static_cast<int>(ExportFailure::kUnsupportedFormat);
  m.attr("EXPORT_CANT_WRITE") = static_cast<int>(ExportFailure::kCantWrite);

  py::class_<FileAnalysis, AnalysisPtr>(m, "NativeAnalysis")
      .def("json", [](const FileAnalysis& a) { return HistogramsJson(a, JsonLayout::kOneLine); })
      .def("counts", &CountsMatrix)
      .def("histogram_count", [](const FileAnalysis& a) { return a.plans.size(); })
      .def("path", [](const FileAnalysis& a) { return py::bytes(a.path); });

  m.def("analyze", &AnalyzePath, py::arg("path"), py::arg("sha256"), py::arg("threads"));
  m.def("analyze_bytes", &AnalyzeBuffer, py::arg("data"), py::arg("name"), py::arg("sha256"), py::arg("threads"));
  m.def("draw", &Draw, py::arg("analysis"), py::arg("number"), py::arg("log"));
  m.def("export", &Export, py::arg("analysis"), py::arg("save_path"), py::arg("log"));

  py::class_<Batch>(m, "Batch")
      .def(py::init<std::vector<std::string>, bool, unsigned>(), py::arg("paths"), py::arg("sha256"),
           py::arg("workers"))
      .def("take", &Batch::Take)
      .def("close", &Batch::Close)
      .def_property_readonly("workers", &Batch::workers);
}
