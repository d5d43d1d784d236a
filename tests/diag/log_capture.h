// Captures what the diagnostics write to the log for the lifetime of the
// object, and restores the previous sink afterwards.
#pragma once

#include <string>
#include <vector>

#include "diag/report.h"

namespace morvane::test {

struct LoggedRecords {
  std::string identity;
  int type = -1;
  std::vector<std::string> lines;
};

class LogCapture {
 public:
  LogCapture() {
    previous_ = SetLogSink([this](const std::string& identity, int type, const std::vector<std::string>& lines) {
      writes_.push_back({identity, type, lines});
    });
  }
  ~LogCapture() { SetLogSink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // One entry per LogEvent call.
  const std::vector<LoggedRecords>& writes() const { return writes_; }

 private:
  LogSink previous_;
  std::vector<LoggedRecords> writes_;
};

}  // namespace morvane::test
