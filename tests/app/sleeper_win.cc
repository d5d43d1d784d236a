// A stand-in for an installed program in the update tests. With an
// argument it stays running for that many milliseconds; without one it
// notes how it was started in "<its own path>.started" and ends.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/wide_win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc > 1) {
    Sleep(static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)));
    return 0;
  }
  wchar_t self[MAX_PATH];
  wchar_t cwd[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const DWORD m = GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::string note = "args=" + std::to_string(argc - 1) + "\ncwd=" + morvane::TextFromWide({cwd, m}) + "\n";
  const HANDLE file = CreateFileW((std::wstring(self, n) + L".started").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD wrote = 0;
  WriteFile(file, note.data(), static_cast<DWORD>(note.size()), &wrote, nullptr);
  CloseHandle(file);
  return 0;
}
