// Files through the Win32 API with UTF-16 names. An open input file keeps
// its Win32 handle to itself and reads through it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// files.h declares the program's own DeleteFile.
#undef DeleteFile

#include "platform/files.h"
#include "platform/files_win.h"
#include "platform/wide_win.h"

namespace morvane {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// ReadFile and WriteFile take 32-bit sizes; larger requests go in parts.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          true};
}

std::int64_t FileSize(const std::string& path) {
  if (path.empty()) return kFileMissing;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) return kFileMissing;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kFileDirectory;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
  Close();
  open_error_ = ERROR_FILE_NOT_FOUND;
  if (path.empty()) return false;
  // Others may go on reading, writing, renaming or deleting the file while
  // it is open here, as they may on POSIX systems. A directory does not
  // open without FILE_FLAG_BACKUP_SEMANTICS.
  const HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    open_error_ = static_cast<int>(GetLastError());
    // The system answers "access denied" for a folder; say what it is.
    if (open_error_ == ERROR_ACCESS_DENIED && FileSize(path) == kFileDirectory) open_error_ = kIsFolderError;
    return false;
  }
  LARGE_INTEGER size{};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (!disk || !GetFileSizeEx(handle, &size) || !GetFileInformationByHandle(handle, &info)) {
    open_error_ = disk ? static_cast<int>(GetLastError()) : ERROR_INVALID_FUNCTION;
    CloseHandle(handle);
    return false;
  }
  open_error_ = 0;
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  length_ = size.QuadPart;
  identity_ = IdentityOf(info);
  return true;
}

FileIdentity PathIdentity(const std::string& path) {
  if (path.empty()) return {};
  // No access asked for: the identity is read even from a file that may not
  // be read; a directory opens only with backup semantics.
  const HANDLE handle = CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known ? IdentityOf(info) : FileIdentity{};
}

void InputFile::Close() {
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNoHandle;
  length_ = 0;
  identity_ = {};
}

std::int64_t InputFile::ReadSome(std::int64_t offset, void* out, std::size_t size) const {
  if (!IsOpen() || offset < 0) return -1;
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  // The offset travels in the OVERLAPPED record, so threads sharing the
  // handle never race on a file position.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
  if (!ReadFile(handle, out, want, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<std::int64_t>(got);
}

bool DeleteFile(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring wide = SystemPath(path);
  if (::DeleteFileW(wide.c_str())) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  // DeleteFileW refuses a file marked read-only. The mark is taken off and
  // the file removed through one handle to the entry itself (never what a
  // link there points to); when it still cannot go, the mark is put back.
  const HANDLE handle = CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic{};
  bool removed = false;
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
    // Times left at zero are not changed.
    FILE_BASIC_INFO writable{};
    writable.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable)) {
      FILE_DISPOSITION_INFO dispose{TRUE};
      removed = SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose);
      if (!removed) {
        FILE_BASIC_INFO restore{};
        restore.FileAttributes = basic.FileAttributes;
        SetFileInformationByHandle(handle, FileBasicInfo, &restore, sizeof restore);
      }
    }
  }
  CloseHandle(handle);
  return removed;
}

bool FileNamesAreUnicode() { return true; }
bool FileNamesIgnoreCase() { return true; }

bool WriteAll(int fd, const void* data, std::size_t size) {
  if (fd < 0) return false;
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD wrote = 0;
    const DWORD want = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    if (!WriteFile(handle, bytes, want, &wrote, nullptr) || wrote == 0) return false;
    bytes += wrote;
    size -= wrote;
  }
  return true;
}

}  // namespace morvane
