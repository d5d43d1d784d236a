// The system log on Windows: the event log of the local computer.
#include <windows.h>

#include <string>
#include <vector>

#include "diag/report.h"
#include "platform/wide_win.h"

namespace morvane {

void WriteToSystemLog(const std::string& identity, int type, const std::vector<std::string>& lines) {
  const HANDLE source = RegisterEventSourceW(nullptr, WideFromText(identity).c_str());
  if (source == nullptr) return;  // nothing is written and nothing reported
  std::vector<std::wstring> wide;
  wide.reserve(lines.size());
  for (const std::string& line : lines) wide.push_back(WideFromText(line));
  std::vector<LPCWSTR> strings;
  strings.reserve(wide.size());
  for (const std::wstring& line : wide) strings.push_back(line.c_str());
  // The kEventLog*Type values are the system's event types.
  ReportEventW(source, static_cast<WORD>(type), 0, 0, nullptr, static_cast<WORD>(strings.size()), 0,
               strings.empty() ? nullptr : strings.data(), nullptr);
  DeregisterEventSource(source);
}

// The same lines as "^.*$" in multi-line mode with CR, LF and CR LF as line
// ends gives where PCRE2 is at hand: the text between line ends, and no
// line after a line end that closes the message.
std::vector<std::string> SplitMessageLines(const std::string& message) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = message.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      if (start < message.size() || lines.empty()) lines.push_back(message.substr(start));
      return lines;
    }
    lines.push_back(message.substr(start, end - start));
    start = end + (message.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (start == message.size()) return lines;
  }
}

}  // namespace morvane
