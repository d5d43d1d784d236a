#include "diag/report.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <syslog.h>

#include <cstddef>
#include <memory>
#include <utility>

#include "diag/callstack.h"
#include "platform/process.h"

namespace morvane {
namespace {

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

int PriorityOf(int type) {
  switch (type) {
    case kEventLogErrorType:
      return LOG_ERR;
    case kEventLogWarningType:
      return LOG_WARNING;
    default:
      return LOG_INFO;
  }
}

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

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

void WriteToSystemLog(const std::string& identity, int priority, const std::vector<std::string>& lines) {
  // openlog keeps the pointer, so `identity` must outlive closelog.
  openlog(identity.empty() ? nullptr : identity.c_str(), LOG_PID, LOG_USER);
  for (const std::string& line : lines) syslog(priority, "%s", line.c_str());
  closelog();
}

std::vector<std::string> SplitMessageLines(const std::string& message) {
  std::vector<std::string> lines;
  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
  if (!context) return lines;
  // CR, LF and CR LF all end a line, so no record keeps a stray CR.
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  const std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>("^.*$"),
                                                                    PCRE2_ZERO_TERMINATED, PCRE2_MULTILINE,
                                                                    &error_code, &error_offset, context.get()));
  if (!code) return lines;
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (!match) return lines;

  const auto subject = reinterpret_cast<PCRE2_SPTR>(message.data());
  const PCRE2_SIZE length = message.size();
  PCRE2_SIZE start = 0;
  uint32_t options = 0;
  while (start <= length) {
    const int rc = pcre2_match(code.get(), subject, length, start, options, match.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH && options != 0) {
      // An empty match was just taken here; look again one line break on.
      // CR LF is one line break: stopping between its two characters would
      // find a second, empty line there.
      options = 0;
      start += start + 1 < length && message[start] == '\r' && message[start + 1] == '\n' ? 2 : 1;
      continue;
    }
    if (rc < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    lines.emplace_back(message, ovector[0], ovector[1] - ovector[0]);
    start = ovector[1];
    // After an empty match the next one must not be empty at the same place.
    options = ovector[0] == ovector[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  }
  return lines;
}

int LogEvent(int type, const std::string& message) {
  const std::string identity = GetProgramName();
  const std::vector<std::string> lines = SplitMessageLines(message);
  const LogSink& sink = Sink();
  if (sink) {
    sink(identity, PriorityOf(type), lines);
  } else {
    WriteToSystemLog(identity, PriorityOf(type), lines);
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
