// Test helpers on Windows: UTF-8 paths through the wide Win32 API, and the
// built program run as a process with its output read through pipes.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/wide_win.h"
#include "tests/support/test_util.h"

namespace morvane::test {
namespace {

// One argument as the C runtime's command-line parser reads it back.
std::wstring QuoteArgument(const std::wstring& argument) {
  // An empty argument still needs quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (auto it = argument.begin();; ++it) {
    // Backslashes are special to the parser only in front of a quote, so each run is counted
    // before it is decided how many to write.
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Doubles the run and adds one backslash to escape the quote itself: one backslash before a
      // quote becomes three.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(*it);
  }
  quoted.push_back(L'"');
  return quoted;
}

// Windows ignores case in variable names, so "Path=..." and "PATH=..." must compare equal. Entries
// that begin with "=", as those for drive folders do, get an empty name.
std::wstring UpperName(const std::wstring& entry) {
  std::wstring name = entry.substr(0, entry.find(L'='));
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

// This process's environment with `extra` entries replacing those of the
// same name, as a block for CreateProcessW.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a row of zero-terminated strings ended by an empty one; wcslen(e) + 1 steps
    // over each string and its zero.
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) entries.emplace_back(e);
    FreeEnvironmentStringsW(block);
  }
  for (const std::string& entry : extra) {
    const std::wstring wide = WideFromText(entry);
    const std::wstring name = UpperName(wide);
    // Removing the old entry first leaves one value per name, and a later entry in `extra` wins
    // over an earlier one.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const std::wstring& e) { return UpperName(e) == name; }),
                  entries.end());
    entries.push_back(wide);
  }
  std::wstring block;
  for (const std::wstring& e : entries) {
    block += e;
    block.push_back(L'\0');
  }
  // A second zero ends the block: A=1 and B=2 become A=1\0B=2\0\0.
  block.push_back(L'\0');
  return block;
}

// Reads in chunks until ReadFile fails or returns no bytes, which for a file is its end.
void ReadAll(HANDLE pipe, std::string* out) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) out->append(buffer, got);
}

// Appends what `pipe` holds now, without waiting; false when it held
// nothing or has no writer left.
bool ReadAvailable(HANDLE pipe, std::string* out) {
  DWORD available = 0;
  // Peeking gives the number of bytes waiting without taking them. Reading no more than that
  // number keeps ReadFile from blocking.
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return false;
  const std::size_t at = out->size();
  out->resize(at + available);
  DWORD got = 0;
  if (!ReadFile(pipe, out->data() + at, available, &got, nullptr)) got = 0;
  // Trims the string to what was really read, so a failed read leaves `out` at its old length.
  out->resize(at + got);
  return got > 0;
}

std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(WideFromText(path)); }

}  // namespace

TempDir::TempDir() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / (L"morvane-test-" + std::to_wstring(random()));
    // CreateDirectoryW fails when the name exists, so success means that the folder is new and
    // belongs to this object. A failure leads to another random name, up to 100 times.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = TextFromWide(candidate.wstring());
      return;
    }
  }
  throw std::runtime_error("no scratch folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(NativePath(path_), ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string p = File(name);
  // Others may hold the file open (as a POSIX test may): it is rewritten
  // in place all the same.
  const HANDLE file = CreateFileW(WideFromText(p).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD wrote = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(file);
  }
  return p;
}

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  // Sharing for writing lets a file be read while another handle still has it open for writing. A
  // file that can't be opened gives an empty string.
  const HANDLE file = CreateFileW(WideFromText(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  ReadAll(file, &bytes);
  CloseHandle(file);
  return bytes;
}

bool FileExists(const std::string& path) {
  // The attributes are those of the entry itself, so a symbolic link counts as existing even when
  // its target is gone.
  return GetFileAttributesW(WideFromText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WideFromText(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so it is ruled out by name. Links and other reparse
  // points don't count as regular files here.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(NativePath(path))) {
    names.push_back(TextFromWide(e.path().filename().wstring()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string NameOnDisk(const std::string& name) { return TextFromWide(WideFromText(name)); }

std::string FindOnPath(const std::string& name) {
  wchar_t found[MAX_PATH];
  // With a null path, Windows uses its own search order, which covers more than PATH. ".exe" is
  // added only when `name` has no extension.
  const DWORD n = SearchPathW(nullptr, WideFromText(name).c_str(), L".exe", MAX_PATH, found, nullptr);
  // On success `n` is the length without the final zero; when the buffer is too small it is the
  // size needed, and `found` is not usable.
  if (n == 0 || n >= MAX_PATH) return "";
  return TextFromWide({found, n});
}

// Polls the process and both pipes in turn, since anonymous pipes have no wait for data as poll
// gives on POSIX. If the process can't be started, exit_code stays -1.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& cwd,
                         const OutputReader& reader) {
  ProcessResult result;
  // TRUE makes the handles created with it inheritable, which the child needs to use them as its
  // standard streams.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return result;
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return result;
  }
  // The read ends stay in this process. If the child inherited a copy of out_read, closing ours
  // would not make its writes fail.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);

  const std::wstring wide_program = WideFromText(program);
  // Not const, because CreateProcessW may write to the command line buffer. The program comes
  // first, as the child's argv[0].
  std::wstring command_line = QuoteArgument(wide_program);
  for (const std::string& a : args) command_line += L" " + QuoteArgument(WideFromText(a));
  std::wstring environment = EnvironmentBlock(env);
  const std::wstring directory = WideFromText(cwd);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  // The environment block is UTF-16, which CREATE_UNICODE_ENVIRONMENT has to announce. An empty
  // `cwd` passes null, so the child starts in this process's folder.
  const bool started = CreateProcessW(wide_program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                      cwd.empty() ? nullptr : directory.c_str(), &startup, &process);
  // The child has its own copies by now; these are closed whether or not it started.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (started) {
    // The end of the process, not the end of the pipes, ends the reading:
    // a process the child started (Wine's desktop process, say) may hold a
    // copy of a pipe's write end for as long as it lives. What the child
    // wrote before it ended is still in the pipes then.
    const auto running = [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; };
    // The reader is asked once before any output is read, and may decline it all.
    bool reading = !reader || reader(result.out, running());
    for (;;) {
      // Sampled before the pipes are read. If the process has ended by now, its output is
      // complete, so a pass that then finds nothing proves the pipes drained. Sampled after the
      // reads, it could miss bytes written in between.
      const bool ended = !running();
      bool got = false;
      if (reading && out_read) {
        const std::size_t before = result.out.size();
        got = ReadAvailable(out_read, &result.out);
        // The reader is called only when new bytes arrived, with all output so far.
        if (reader && result.out.size() != before) reading = reader(result.out, !ended);
      }
      if (!reading && out_read) {
        // The reader has what it wants: the child's next write fails.
        CloseHandle(out_read);
        // Null marks the handle as closed, for the tests in this loop and the cleanup at the end.
        out_read = nullptr;
      }
      // ReadAvailable stands on the left so that standard error is read even when `got` is already
      // true.
      got = ReadAvailable(err_read, &result.err) || got;
      if (ended && !got) break;
      // Pauses only after an idle pass, so waiting output is drained at full speed.
      if (!got) Sleep(1);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.exit_code = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (out_read) CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

}  // namespace morvane::test
