#include <windows.h>

#include <initializer_list>
#include <string>

#include "platform/process.h"
#include "platform/wide_win.h"

namespace morvane {

bool IsFolderSeparator(char c) { return c == '/' || c == '\\'; }

bool MayStandInFileName(char c) {
  if (static_cast<unsigned char>(c) < 0x20) return false;
  for (const char forbidden : {'/', '\\', ':', '?', '*', '"', '<', '>', '|'}) {
    if (c == forbidden) return false;
  }
  return true;
}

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

int UsableCpuCount() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    return __builtin_popcountll(static_cast<unsigned long long>(process_mask));
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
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

std::size_t FileNameStart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsFolderSeparator(path[i - 1])) return i;
  }
  // "Q:name": a name on drive Q:, relative to that drive's current folder.
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

}  // namespace morvane
