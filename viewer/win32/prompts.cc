#include "viewer/win32/prompts.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/wide_win.h"

namespace morvane::win32 {
namespace {

// Room for the longest path the system takes (\\?\ form included).
constexpr DWORD kPathCapacity = 32768;

}  // namespace

// Runs an open or save dialog with no preset name and no type filter. The
// current directory is left as it was: later relative paths must not depend
// on where the user browsed.
std::string SystemPrompts::AskFile(BOOL(WINAPI* dialog)(LPOPENFILENAMEW), const char* name, HWND owner,
                                   const std::string& title, DWORD flags) {
  std::vector<wchar_t> path(kPathCapacity, L'\0');
  const std::wstring wide_title = WideFromText(title);
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFile = path.data();
  request.nMaxFile = kPathCapacity;
  request.lpstrTitle = wide_title.c_str();
  request.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | flags;
  if (dialog(&request)) return TextFromWide(path.data());
  // Cancelled when the system reports no error; otherwise the dialog could
  // not be shown at all.
  const DWORD error = CommDlgExtendedError();
  if (error != 0 && on_failure_ != nullptr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04lX", static_cast<unsigned long>(error));
    on_failure_(std::string(name) + " failed: common dialog error " + code);
  }
  return "";
}

std::string SystemPrompts::AskOpenFile(HWND owner, const std::string& title) {
  return AskFile(&GetOpenFileNameW, "GetOpenFileNameW", owner, title, OFN_FILEMUSTEXIST);
}

std::string SystemPrompts::AskSaveFile(HWND owner, const std::string& title) {
  // No OFN_OVERWRITEPROMPT: an existing file is taken without a question.
  return AskFile(&GetSaveFileNameW, "GetSaveFileNameW", owner, title, 0);
}

bool SystemPrompts::AskYesNo(HWND owner, const std::string& title, const std::string& text) {
  return MessageBoxW(owner, WideFromText(text).c_str(), WideFromText(title).c_str(), MB_YESNO | MB_DEFBUTTON1) ==
         IDYES;
}

void SystemPrompts::ShowMessage(HWND owner, const std::string& title, const std::string& text) {
  MessageBoxW(owner, WideFromText(text).c_str(), WideFromText(title).c_str(), MB_OK);
}

}  // namespace morvane::win32
