// Export files on Windows: a new temporary file in the target's folder
// (CREATE_NEW, so nothing that is already there is reused or followed),
// then MoveFileExW over the target in one step. Ctrl-C, Ctrl-Break and
// closing the console remove the temporary file being written and end the
// process with STATUS_CONTROL_C_EXIT, as an unhandled Ctrl-C would.
#include "platform/output_file_primitives.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/files_win.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/wide_win.h"

namespace morvane {
namespace output_detail {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The temporary file being written on the thread that owns the signal
// scope, shared with the console control handler, which runs on a thread
// of its own; temporary files of other threads are never shared. Both sides take the lock: the
// writer while it names, creates, renames or removes a temporary file, the
// handler from the moment it starts until the process has ended. So the
// handler removes exactly the file that exists, and once it has started no
// new temporary file is made.
struct PendingTemp {
  CRITICAL_SECTION lock;
  std::wstring path;
  bool armed = false;
  bool ending = false;
  PendingTemp() { InitializeCriticalSection(&lock); }
};
PendingTemp& Pending() {
  static PendingTemp pending;
  return pending;
}
bool g_handler_installed = false;

class PendingLock {
 public:
  PendingLock() { EnterCriticalSection(&Pending().lock); }
  ~PendingLock() { LeaveCriticalSection(&Pending().lock); }
  PendingLock(const PendingLock&) = delete;
  PendingLock& operator=(const PendingLock&) = delete;
};

BOOL WINAPI RemovePendingTempAndEnd(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // The lock is held to the end: the writer cannot rename, replace or make
  // a temporary file behind the handler's back.
  EnterCriticalSection(&Pending().lock);
  Pending().ending = true;
  if (Pending().armed) DeleteFileW(Pending().path.c_str());
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

std::wstring FolderOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L"";
  return path.substr(0, slash + 1);
}

std::uint64_t RandomWord() {
  // CREATE_NEW makes a clash harmless; this only makes one unlikely.
  static std::atomic<std::uint64_t> counter{0};
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return (static_cast<std::uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull) ^
         (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ ++counter;
}

// Creates a new file in `folder` (a full path) that nobody else can have
// opened and, on the scope's thread, arms it for the control handler.
// Others may delete it (the control handler does so while it is still
// open). INVALID_HANDLE_VALUE with *error set when none could be made.
HANDLE CreateTemp(const std::wstring& folder, std::wstring* temp, bool* armed, int* error) {
  *armed = false;
  const bool shared = OnScopeThread();
  for (int attempt = 0; attempt < 64; ++attempt) {
    wchar_t name[40];
    swprintf(name, 40, L".morvane-%016llx.tmp", static_cast<unsigned long long>(RandomWord()));
    // The name is longer than many targets' names: where the folder is long
    // enough for that to matter, the \\?\ form lifts the MAX_PATH limit.
    *temp = LongPathForm(folder + name);
    PendingLock lock;
    if (Pending().ending) {
      *error = ERROR_OPERATION_ABORTED;
      return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle = CreateFileW(temp->c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      if (shared) {
        Pending().path = *temp;
        Pending().armed = true;
        *armed = true;
      }
      return handle;
    }
    *error = static_cast<int>(GetLastError());
    if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// Writes all bytes and closes `handle`; 0, or the error of the step that
// failed.
int WriteAndClose(HANDLE handle, std::string_view bytes) {
  int failed = 0;
  while (failed == 0 && !bytes.empty()) {
    DWORD wrote = 0;
    const DWORD want = bytes.size() < (1u << 30) ? static_cast<DWORD>(bytes.size()) : (1u << 30);
    if (!WriteFile(handle, bytes.data(), want, &wrote, nullptr)) {
      failed = static_cast<int>(GetLastError());
    } else if (wrote == 0) {
      failed = ERROR_WRITE_FAULT;
    }
    bytes.remove_prefix(wrote);
  }
  if (!CloseHandle(handle) && failed == 0) failed = static_cast<int>(GetLastError());
  return failed;
}

}  // namespace

// The full path, so that "Q:out.png" (relative to drive Q:'s current
// folder) is written next to where it ends up. A device keeps the name it
// was given.
bool TargetPath(const std::string& path, std::string* target, int* error) {
  const std::wstring full = FullSystemPath(path);
  if (full.empty()) {
    *error = static_cast<int>(GetLastError() != 0 ? GetLastError() : ERROR_INVALID_NAME);
    return false;
  }
  *target = full.rfind(L"\\\\.\\", 0) == 0 ? path : TextFromWide(full);
  return true;
}

bool InspectEntry(const std::string& path, Entry* entry, int* error) {
  *entry = Entry{};
  // The entry itself, not what a link there points to.
  const HANDLE handle = CreateFileW(WideFromText(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    *error = static_cast<int>(code);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!known) {
    entry->kind = EntryKind::kOther;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    entry->kind = EntryKind::kLink;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    entry->kind = EntryKind::kDirectory;
  } else {
    entry->kind = EntryKind::kRegular;
  }
  if (known) entry->identity = IdentityOf(info);
  entry->mode = info.dwFileAttributes;
  return true;
}

// Not marked read-only, and opening it for writing (without changing it)
// succeeds, so that access rights and sharing answer as they would for a
// write.
bool MayWrite(const std::string& path, const Entry& entry, int* error) {
  if (entry.mode & FILE_ATTRIBUTE_READONLY) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  const HANDLE handle = CreateFileW(WideFromText(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return false;
  }
  CloseHandle(handle);
  return true;
}

// The temporary file goes to the folder that the target is in (a full
// path), so the rename never crosses volumes. Windows keeps no mode or
// owner to take over: the new file gets the folder's inherited rights.
WriteOutcome ReplaceByRename(const std::string& path, std::string_view bytes, const Entry*, int* error) {
  const std::wstring wide = WideFromText(path);
  std::wstring temp;
  bool armed = false;
  const HANDLE handle = CreateTemp(FolderOf(wide), &temp, &armed, error);
  if (handle == INVALID_HANDLE_VALUE) return WriteOutcome::kFailed;
  int failed = WriteAndClose(handle, bytes);
  {
    PendingLock lock;
    if (failed == 0 && !MoveFileExW(temp.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      failed = static_cast<int>(GetLastError());
    }
    if (failed != 0) DeleteFileW(temp.c_str());
    if (armed) Pending().armed = false;
  }
  *error = failed;
  return failed == 0 ? WriteOutcome::kWritten : WriteOutcome::kFailed;
}

// Writes through whatever `path` names (a link the user gave, a device), as
// the user asked for that name. A file on disk reached that way is emptied
// first; it is never removed on failure, as it is not ours.
WriteOutcome WriteThrough(const std::string& path, std::string_view bytes, const FileIdentity& input, int* error) {
  const HANDLE handle = CreateFileW(WideFromText(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = static_cast<int>(GetLastError());
    return WriteOutcome::kFailed;
  }
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
      *error = static_cast<int>(GetLastError());
      CloseHandle(handle);
      return WriteOutcome::kFailed;
    }
    if (IdentityOf(info).SameFileAs(input)) {
      CloseHandle(handle);
      return WriteOutcome::kIsInput;
    }
    if (!SetEndOfFile(handle)) {
      *error = static_cast<int>(GetLastError());
      CloseHandle(handle);
      return WriteOutcome::kFailed;
    }
  }
  *error = WriteAndClose(handle, bytes);
  return *error == 0 ? WriteOutcome::kWritten : WriteOutcome::kFailed;
}

// A link or junction the user named is written through, as the user asked
// for that name.
WriteOutcome WriteToNamedLink(const std::string& path, std::string_view bytes, const FileIdentity& input,
                              int* error) {
  return WriteThrough(path, bytes, input, error);
}

int NoSuchFileError() { return ERROR_FILE_NOT_FOUND; }
// The system itself answers "access denied" when a folder is opened for
// writing; the program says what is there.
int IsDirectoryError() { return kIsFolderError; }

}  // namespace output_detail

bool NamesDevice(const std::string& path) {
  const std::wstring full = FullSystemPath(path);
  if (full.rfind(L"\\\\.\\", 0) == 0) return true;
  // The last component up to its first dot, without trailing dots and
  // spaces, against the names Windows keeps for devices in every folder.
  std::wstring base = WideFromText(path.substr(FileNameStart(path)));
  base = base.substr(0, base.find(L'.'));
  while (!base.empty() && (base.back() == L' ' || base.back() == L'.')) base.pop_back();
  for (wchar_t& c : base) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
      base == L"CONOUT$") {
    return true;
  }
  if (base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0)) {
    const wchar_t n = base[3];
    // COM1-9, LPT1-9, and the superscript digits Windows takes as well.
    return (n >= L'1' && n <= L'9') || n == L'\u00b9' || n == L'\u00b2' || n == L'\u00b3';
  }
  return false;
}

OutputSignalScope::OutputSignalScope() {
  using namespace output_detail;
  Pending();  // made before the handler can ask for it
  EnterScopeThread();
  g_handler_installed = SetConsoleCtrlHandler(RemovePendingTempAndEnd, TRUE);
}

OutputSignalScope::~OutputSignalScope() {
  using namespace output_detail;
  if (g_handler_installed) SetConsoleCtrlHandler(RemovePendingTempAndEnd, FALSE);
  g_handler_installed = false;
  LeaveScopeThread();
}

}  // namespace morvane
