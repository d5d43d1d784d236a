#include <windows.h>

#include <string>

#include "platform/files_win.h"
#include "platform/system_error.h"
#include "platform/wide_win.h"

namespace morvane {

int LastSystemError() { return static_cast<int>(GetLastError()); }

std::string SystemErrorText(int code) {
  if (code == kIsFolderError) return "Is a folder";
  wchar_t buffer[512] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(code), 0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
  std::wstring line(buffer, n);
  while (!line.empty() && (line.back() == L'.' || line.back() == L'\n' || line.back() == L'\r' || line.back() == L' ')) {
    line.pop_back();
  }
  return line.empty() ? "error " + std::to_string(code) : TextFromWide(line);
}

}  // namespace morvane
