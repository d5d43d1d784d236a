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
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/analysis/input_queue.h"
#include "core/export/data_export.h"
#include "core/render/text_codec.h"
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
// succeeded, the analysis and, when it was asked for, its JSON line.
struct Outcome {
  int status = kPyOk;
  int error = 0;
  AnalysisPtr analysis;
  std::optional<std::string> json;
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

// (status, error, analysis or None, JSON line or None).
py::tuple OutcomeTuple(Outcome outcome) {
  py::object analysis = outcome.analysis ? py::cast(std::move(outcome.analysis)) : py::none();
  py::object json = outcome.json ? py::str(*outcome.json) : py::object(py::none());
  return py::make_tuple(outcome.status, outcome.error, std::move(analysis), std::move(json));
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

// The memory an outcome holds, for the bound on what waits to be taken.
std::size_t OutcomeBytes(const Outcome& outcome) {
  if (!outcome.analysis) return 0;
  return AnalysisHeapBytes(*outcome.analysis) + (outcome.json ? outcome.json->capacity() + 1 : 0);
}

// The waiting memory a batch may hold behind a slow input, as the
// program's own batch.
constexpr std::size_t kWaitingAnalysesBudget = std::size_t{64} << 20;

// analyze_many's engine: the inputs analysed on worker threads, taken out
// in input order.
class Batch {
 public:
  Batch(std::vector<std::string> paths, bool sha256, unsigned workers, bool json)
      : paths_(std::move(paths)),
        sha256_(sha256),
        json_(json),
        workers_(WorkersFor(paths_.size(), workers)),
        count_threads_(CountThreadsPerInput(paths_.size(), workers_)),
        queue_(paths_.size(), InputsInFlight(workers_), kWaitingAnalysesBudget),
        pool_(queue_) {
    pool_.Start(
        workers_,
        [this] {
          return [this](std::size_t index, const WorkerPool<Outcome>::Reserve& reserve) {
            try {
              Outcome outcome = Analyze(paths_[index], sha256_, count_threads_);
              if (json_ && outcome.analysis) {
                // Made here, beside the other workers, as the program makes
                // its lines; the memory counted before it is made.
                const FileAnalysis& analysis = *outcome.analysis;
                if (!reserve(AnalysisHeapBytes(analysis) + HistogramsJsonBound(analysis) + 1)) return outcome;
                outcome.json = HistogramsJson(analysis, JsonLayout::kOneLine);
                outcome.json->shrink_to_fit();
              }
              return outcome;
            } catch (const std::bad_alloc&) {
              Outcome outcome;
              outcome.status = kPyReadError;
              outcome.error = ENOMEM;
              return outcome;
            }
          };
        },
        OutcomeBytes);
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
  const bool json_;
  const unsigned workers_;
  const unsigned count_threads_;
  InputQueue<Outcome> queue_;
  WorkerPool<Outcome> pool_;
  bool closed_ = false;
};

// Text as Python sees it: the code points as they are.
py::str Text(std::u32string_view text) {
  PyObject* str = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(), static_cast<py::ssize_t>(text.size()));
  if (str == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(str);
}

// A name as stored in the file (8-bit), as the document shows it.
py::str Name(const std::string& bytes) { return Text(DecodeDisplayName(bytes)); }

py::object OptionalName(const std::optional<std::string>& bytes) {
  return bytes ? py::object(Name(*bytes)) : py::object(py::none());
}

template <typename T>
py::object Optional(const std::optional<T>& value) {
  return value ? py::object(py::int_(*value)) : py::object(py::none());
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// The document's fields up to `dll_characteristics`, and `imphash`, in
// this order: the package names them.
py::tuple Fields(const FileAnalysis& a) {
  const PeHeaderFields& h = a.header;
  const std::u32string_view file = a.plans.empty() ? std::u32string_view() : a.plans[0].caption;
  py::object path_bytes = IsUtf8(a.path) ? py::object(py::none()) : py::object(py::str(Hex(a.path)));
  py::object sha256 = a.sha256.empty() ? py::object(py::none()) : py::object(py::str(a.sha256));
  py::object imphash = a.imports ? py::object(py::str(a.imports->imphash)) : py::object(py::none());
  return py::make_tuple(Text(file), a.size, a.is_pe, a.pe_signature, Text(DecodeDisplayName(a.path)), path_bytes,
                        sha256, Optional(h.machine), Optional(h.timestamp), Optional(h.entry_point),
                        Optional(a.entry_section), Optional(h.file_characteristics), Optional(h.number_of_sections),
                        Optional(h.pointer_to_symbol_table), Optional(h.number_of_symbols), Optional(h.magic),
                        Optional(h.image_base), Optional(h.size_of_image), Optional(h.size_of_headers),
                        Optional(h.checksum), Optional(h.subsystem), Optional(h.dll_characteristics), imphash);
}

// Each histogram's fields but its counts: (number, kind, name, full_name,
// offset, size, percent, entropy, chi_square, virtual_address,
// virtual_size, characteristics), None where the document has null or
// leaves the field out.
py::list HistogramRows(const FileAnalysis& a) {
  py::list rows;
  for (std::size_t i = 0; i < a.plans.size(); ++i) {
    const HistogramPlan& h = a.plans[i];
    const bool section = h.kind == HistogramKind::kSection;
    py::object none = py::none();
    rows.append(py::make_tuple(
        i, HistogramKindName(h.kind), Text(h.caption), section ? py::object(Text(h.full_name)) : none, h.offset, h.size,
        h.percent, h.has_data ? py::object(py::float_(ByteEntropy(h.counts))) : none,
        h.has_data ? py::object(py::float_(ByteChiSquare(h.counts))) : none,
        section ? py::object(py::int_(h.virtual_address)) : none, section ? py::object(py::int_(h.virtual_size)) : none,
        section ? py::object(py::int_(h.characteristics)) : none));
  }
  return rows;
}

// [(dll, (function, ...)), ...] or None; a function imported by ordinal is
// "ord{N}".
py::object Imports(const FileAnalysis& a) {
  if (!a.imports) return py::none();
  py::list libraries;
  for (const ImportedLibrary& library : a.imports->libraries) {
    py::tuple functions(library.functions.size());
    for (std::size_t i = 0; i < library.functions.size(); ++i) {
      const ImportedFunction& f = library.functions[i];
      functions[i] = f.ordinal ? py::str("ord" + std::to_string(*f.ordinal)) : Name(f.name);
    }
    libraries.append(py::make_tuple(Name(library.dll), std::move(functions)));
  }
  return libraries;
}

// (name, [(ordinal, name, forwarder), ...]) or None.
py::object Exports(const FileAnalysis& a) {
  if (!a.exports) return py::none();
  py::list functions;
  for (const ExportedFunction& f : a.exports->functions) {
    functions.append(py::make_tuple(f.ordinal, OptionalName(f.name), OptionalName(f.forwarder)));
  }
  return py::make_tuple(OptionalName(a.exports->name), std::move(functions));
}

// A read-only numpy array of `count` values of `data`, shaped `shape`.
template <typename T>
py::array_t<T> ReadOnlyArray(const T* data, std::vector<py::ssize_t> shape) {
  py::array_t<T> array(std::move(shape));
  std::memcpy(array.mutable_data(), data, static_cast<std::size_t>(array.size()) * sizeof(T));
  array.attr("flags").attr("writeable") = false;
  return array;
}

// (offset, size, entropy, chi_square, counts) or None.
py::object Overlay(const FileAnalysis& a) {
  if (!a.overlay) return py::none();
  return py::make_tuple(a.overlay->offset, a.overlay->size, ByteEntropy(a.overlay_counts),
                        ByteChiSquare(a.overlay_counts), ReadOnlyArray(a.overlay_counts.data(), {256}));
}

py::object Certificate(const FileAnalysis& a) {
  if (!a.certificate) return py::none();
  return py::make_tuple(a.certificate->offset, a.certificate->size);
}

// (window, entropy values) or None.
py::object Profile(const FileAnalysis& a) {
  if (!a.profile) return py::none();
  const std::vector<double>& entropy = a.profile->entropy;
  return py::make_tuple(a.profile->window,
                        ReadOnlyArray(entropy.data(), {static_cast<py::ssize_t>(entropy.size())}));
}

// The 16 x 16 byte-entropy histogram, or None.
py::object ByteEntropyHistogram(const FileAnalysis& a) {
  if (!a.profile) return py::none();
  return ReadOnlyArray(a.profile->byte_entropy.data(), {16, 16});
}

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
      .def("fields", &Fields)
      .def("histogram_rows", &HistogramRows)
      .def("imports", &Imports)
      .def("exports", &Exports)
      .def("overlay", &Overlay)
      .def("certificate", &Certificate)
      .def("profile", &Profile)
      .def("byte_entropy", &ByteEntropyHistogram)
      .def("path", [](const FileAnalysis& a) { return py::bytes(a.path); });

  m.def("analyze", &AnalyzePath, py::arg("path"), py::arg("sha256"), py::arg("threads"));
  m.def("analyze_bytes", &AnalyzeBuffer, py::arg("data"), py::arg("name"), py::arg("sha256"), py::arg("threads"));
  m.def("draw", &Draw, py::arg("analysis"), py::arg("number"), py::arg("log"));
  m.def("export", &Export, py::arg("analysis"), py::arg("save_path"), py::arg("log"));

  py::class_<Batch>(m, "Batch")
      .def(py::init<std::vector<std::string>, bool, unsigned, bool>(), py::arg("paths"), py::arg("sha256"),
           py::arg("workers"), py::arg("json"))
      .def("take", &Batch::Take)
      .def("close", &Batch::Close)
      .def_property_readonly("workers", &Batch::workers);
}
