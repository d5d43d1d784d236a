// A console window decodes the bytes written to it in its own code page
// (437, 850, ...), which would garble UTF-8; WriteConsoleW takes the
// characters themselves. Files and pipes are not consoles and keep the
// bytes.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <new>
#include <string>

#include "host/console.h"
#include "platform/wide_win.h"

namespace morvane {

bool WriteToConsoleWindow(std::FILE* stream, std::string_view text) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return false;
  std::wstring wide;
  try {
    wide = WideFromText(text);
  } catch (const std::bad_alloc&) {
    return false;  // the bytes, then
  }
  // What went through the C runtime before comes first.
  std::fflush(stream);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD wrote = 0;
    DWORD chunk = rest.size() > 8192 ? 8192 : static_cast<DWORD>(rest.size());
    if (chunk < rest.size() && rest[chunk - 1] >= 0xD800 && rest[chunk - 1] <= 0xDBFF) --chunk;  // a whole pair
    if (!WriteConsoleW(handle, rest.data(), chunk, &wrote, nullptr) || wrote == 0) break;
    rest.remove_prefix(wrote);
  }
  return true;
}

}  // namespace morvane
