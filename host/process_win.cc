#include <windows.h>

#include <string>

#include "host/process.h"
#include "platform/wide_win.h"

namespace morvane {

std::string ExecutablePath() {
  // Paths may be longer than MAX_PATH; grow until the whole path fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return "";
    if (n < buffer.size()) {
      buffer.resize(n);
      return TextFromWide(buffer);
    }
    if (buffer.size() >= 32768) return "";
    buffer.resize(buffer.size() * 2);
  }
}

std::string TempDirectory() {
  // GetTempPathW says how much room a longer path needs; anything else
  // that goes wrong gives "", so that no name is ever taken relative to the
  // current folder.
  std::wstring temp(MAX_PATH + 1, L'\0');
  DWORD n = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
  if (n > temp.size()) {
    temp.resize(n);
    n = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
  }
  if (n == 0 || n >= temp.size()) return "";
  temp.resize(n);
  std::wstring path = FullSystemPath(TextFromWide(temp));
  if (path.empty()) return "";
  // GetTempPathW may give a short (8.3) form; the names built from it are
  // compared and shown in their long form.
  const DWORD long_length = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (long_length > 0) {
    std::wstring long_path(long_length, L'\0');
    const DWORD got = GetLongPathNameW(path.c_str(), long_path.data(), long_length);
    if (got > 0 && got < long_length) path.assign(long_path.c_str(), got);
  }
  if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return TextFromWide(path);
}

}  // namespace morvane
