// The platform-independent part of the diagnostics: the process-wide state,
// the program's name, LogEvent and EndProgram.
#include <cstddef>
#include <utility>

#include "diag/callstack.h"
#include "diag/report.h"
#include "host/process.h"
#include "platform/paths.h"

namespace morvane {
namespace {

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

DiagnosticsState& Diagnostics() {
  static DiagnosticsState state;
  return state;
}

void ResetDiagnostics() {
  DiagnosticsState& state = Diagnostics();
  {
    const std::lock_guard<std::mutex> lock(state.NameLock);
    state.CachedProgramName.clear();
  }
  state.Finalizers.clear();
  state.ExitCode = 0;
}

LogSink SetLogSink(LogSink sink) { return std::exchange(Sink(), std::move(sink)); }

int LogEvent(int type, const std::string& message) {
  const std::string identity = GetProgramName();
  const std::vector<std::string> lines = SplitMessageLines(message);
  const LogSink& sink = Sink();
  if (sink) {
    sink(identity, type, lines);
  } else {
    WriteToSystemLog(identity, type, lines);
  }
  return 0;
}

int LogError(const std::string& message) { return LogEvent(kEventLogErrorType, message); }

std::string GetProgramName() {
  DiagnosticsState& state = Diagnostics();
  const std::lock_guard<std::mutex> lock(state.NameLock);
  if (state.CachedProgramName.empty()) state.CachedProgramName = ProgramNameFromPath(ExecutablePath());
  return state.CachedProgramName;
}

std::string ProgramNameFromPath(const std::string& path) {
  std::string name = LastPathComponent(path);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

void EndProgram(int code) {
  TraceCallstack("EndProgram");
  DiagnosticsState& state = Diagnostics();
  // By index: a finalizer may add another one, which then runs too.
  for (std::size_t i = 0; i < state.Finalizers.size(); ++i) state.Finalizers[i]();
  state.ExitCode = code;
  EndProcess(code);
}

}  // namespace morvane
