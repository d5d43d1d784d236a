// File and process operations for finishing a self-update from a folder that
// every user of the machine can write to (the temporary directory).
//
// A file there is only believed when it is a regular file (not a symbolic
// link), owned by the user running this program, and not writable by group
// or others; anything else is treated as if it were not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane {

// Size of `path` when it is a trusted file (see above), else kFileMissing.
// Symbolic links are not followed.
std::int64_t TrustedFileSize(const std::string& path);

// Reads at most `limit` bytes of `path` into `out`. The file is opened
// without following a symbolic link and checked for trust on the open
// descriptor, so a swap between a check and the read cannot be exploited.
// False (and `out` empty) when it cannot be read or is not trusted.
bool ReadTrustedFile(const std::string& path, std::string* out, std::size_t limit);

// A trusted file (see above) that this process holds alone: an exclusive
// lock on the open file, so that two processes never act on it at once.
// The lock goes with the holder, or with the process.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Opens the trusted file `path` without following a link and waits until
  // no other holder has it. True when it is then held and `path` still
  // names it. False when it is not there or not trusted, or when the holder
  // before removed it or put another file under its name meanwhile: the
  // work it stood for is done.
  bool Hold(const std::string& path);
  // Reads at most `limit` bytes from the start of the held file.
  bool Read(std::string* out, std::size_t limit);

 private:
  std::intptr_t handle_ = -1;
};

// Replaces `target` with a copy of `source`, atomically: the bytes go to a
// new file in the target's folder, which gets the installed target's
// permission bits (the source's when there is no target yet), is flushed to
// disk and then renamed over the target. A symbolic link as target is
// followed, so the file it points to is replaced. The source must be a
// trusted, non-empty file and must not be the target itself. On failure the
// target is left as it was and no temporary file remains.
bool ReplaceFileAtomically(const std::string& source, const std::string& target);

// Starts the program at `path` without a shell, with no arguments, in the
// current working directory and this process's environment, and does not
// wait for it. The child inherits only standard input, output and error.
bool StartProgram(const std::string& path);

// Blocks the calling thread for `milliseconds`.
void SleepMilliseconds(int milliseconds);

}  // namespace morvane
