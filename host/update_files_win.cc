// Finishing a self-update on Windows. A file in the temporary directory is
// only believed when it is a regular file: not a directory, not a device,
// and not a reparse point (a symbolic link or a junction), which could lead
// anywhere.
#include <windows.h>
// files.h declares the program's own DeleteFile.
#undef DeleteFile

#include <string>

#include "host/update_files.h"
#include "platform/files.h"
#include "platform/wide_win.h"

namespace morvane {
namespace {

constexpr DWORD kUntrustedAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// Closes a handle on every way out of a scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Gives the handle away: it is no longer closed here.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  bool Close() {
    if (!valid()) return true;
    const bool ok = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

// Opens `path` for reading without following a reparse point and checks on
// the open handle that it is a trusted file, so a swap between a check and
// the read cannot be exploited.
HANDLE OpenTrusted(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  if (path.empty()) return INVALID_HANDLE_VALUE;
  const HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, info) ||
      (info->dwFileAttributes & kUntrustedAttributes) != 0) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Reads at most `limit` bytes from the current position of `handle`.
bool ReadUpTo(HANDLE handle, std::string* out, std::size_t limit) {
  std::string data;
  char buffer[4096];
  while (data.size() < limit) {
    const std::size_t want = limit - data.size() < sizeof buffer ? limit - data.size() : sizeof buffer;
    DWORD got = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(want), &got, nullptr)) return false;
    if (got == 0) break;
    data.append(buffer, got);
  }
  *out = std::move(data);
  return true;
}

bool CopyContents(HANDLE from, HANDLE to) {
  std::string buffer(65536, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    if (got == 0) return true;
    for (DWORD done = 0; done < got;) {
      DWORD wrote = 0;
      if (!WriteFile(to, buffer.data() + done, got - done, &wrote, nullptr) || wrote == 0) return false;
      done += wrote;
    }
  }
}

std::wstring ParentFolder(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  return path.substr(0, slash);
}

// A new, empty file in `folder` that nobody else has opened; its name goes
// to *name.
HANDLE CreateTempFileIn(const std::wstring& folder, const std::wstring& base, std::wstring* name) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = LongPathForm(folder + L"\\." + base + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                         std::to_wstring(++counter) + L".tmp");
    const HANDLE handle =
        CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

std::int64_t TrustedFileSize(const std::string& path) {
  if (path.empty()) return kFileMissing;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) return kFileMissing;
  if (data.dwFileAttributes & kUntrustedAttributes) return kFileMissing;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool ReadTrustedFile(const std::string& path, std::string* out, std::size_t limit) {
  out->clear();
  BY_HANDLE_FILE_INFORMATION info{};
  Handle file(OpenTrusted(path, &info));
  return file.valid() && ReadUpTo(file.get(), out, limit);
}

HeldFile::~HeldFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool HeldFile::Hold(const std::string& path) {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  BY_HANDLE_FILE_INFORMATION opened{};
  Handle file(OpenTrusted(path, &opened));
  if (!file.valid()) return false;
  // Waits for the lock of whole file; a holder's own reads are not hindered
  // by it, and it goes when that holder's handle is closed.
  OVERLAPPED at{};
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) return false;
  // The holder before may have finished its work meanwhile and deleted the
  // file (a deleted file that is still open cannot be opened again), or
  // another file took its name: then there is nothing to hold.
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard) ||
      standard.DeletePending) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION now{};
  Handle again(OpenTrusted(path, &now));
  if (!again.valid() || !SameFile(opened, now)) return false;
  handle_ = reinterpret_cast<std::intptr_t>(file.Release());
  return true;
}

bool HeldFile::Read(std::string* out, std::size_t limit) {
  out->clear();
  if (handle_ == -1) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && ReadUpTo(handle, out, limit);
}

bool ReplaceFileAtomically(const std::string& source, const std::string& target) {
  BY_HANDLE_FILE_INFORMATION source_info{};
  Handle from(OpenTrusted(source, &source_info));
  if (!from.valid() || SizeOf(source_info) == 0 || target.empty()) return false;

  // The file that will really be replaced: a symbolic link as target is
  // followed, so the installed program it points to is replaced.
  std::wstring real_target = FullSystemPath(target);
  if (real_target.empty()) return false;
  {
    Handle existing(CreateFileW(real_target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (existing.valid()) {
      BY_HANDLE_FILE_INFORMATION target_info{};
      if (!GetFileInformationByHandle(existing.get(), &target_info) ||
          (target_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
      }
      // Copying a file onto itself would leave nothing to delete afterwards
      // but the installed program.
      if (SameFile(source_info, target_info)) return false;
      wchar_t final_path[32768];
      const DWORD n = GetFinalPathNameByHandleW(existing.get(), final_path, 32768, FILE_NAME_NORMALIZED);
      if (n == 0 || n >= 32768) return false;
      real_target.assign(final_path, n);
    }
  }

  const auto slash = real_target.find_last_of(L"\\/");
  const std::wstring base = slash == std::wstring::npos ? real_target : real_target.substr(slash + 1);
  std::wstring temp;
  Handle to(CreateTempFileIn(ParentFolder(real_target), base, &temp));
  if (!to.valid()) return false;
  const bool written = CopyContents(from.get(), to.get()) && FlushFileBuffers(to.get()) && to.Close();
  to.Close();
  // The rename replaces the target in one step; a program that is still
  // running from it makes the rename fail, and the caller tries again.
  if (!written || !MoveFileExW(temp.c_str(), real_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

bool StartProgram(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring program = WideFromText(path);
  // The program's own path, quoted, is the whole command line; CreateProcessW
  // may write to that buffer, so it is a copy.
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void SleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace morvane
