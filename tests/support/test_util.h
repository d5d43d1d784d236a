// Small helpers shared by the tests: scratch folders, files, BMP read-back
// and running the built program as a process.
#pragma once

#include <string>
#include <vector>

#include "core/render/image.h"
#include "platform/files.h"

namespace morvane::test {

// A fresh scratch folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;
  // Writes `bytes` to File(name) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Which file `path` names, as the program records its input.
FileIdentity IdentityOf(const std::string& path);
bool IsRegularFile(const std::string& path);
// Names of the entries of a folder, sorted.
std::vector<std::string> ListDir(const std::string& path);

// Decodes an uncompressed 24-bit BMP (as the program writes them).
bool DecodeBmp(const std::string& bytes, Image* image);

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
};

// The name a file created as `name` (8-bit text) has on disk, as ListDir
// gives it: the same bytes on POSIX; on Windows the UTF-16 name it became
// (UTF-8, or Windows-1252 when not valid UTF-8), back in UTF-8.
std::string NameOnDisk(const std::string& name);

// The full path of the program `name` on PATH, or "".
std::string FindOnPath(const std::string& name);

// Runs `program` with `args` (no shell), standard input from the null device,
// extra environment entries "NAME=value" added, and waits for it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string& cwd = "");

}  // namespace morvane::test
