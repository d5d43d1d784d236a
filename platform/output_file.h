// Writing export files so that a reader never sees a half-written file, an
// interrupted run leaves nothing behind, and neither the input nor a file
// that someone planted under a predictable name is ever overwritten.
//
// A file is written to a new temporary file in the target's folder (created
// exclusively, never through a link, under a short name of its own), then
// renamed over the target in one step. On POSIX the target's folder is
// reached one name at a time and held open, and the temporary file is
// made, renamed and removed relative to it, so any target path the system
// accepts can be written. A symbolic link on the way in a sticky folder
// that others may write (such as /tmp) is followed only when it belongs to
// the user or to the folder's owner; any other is refused (EACCES), as
// Linux does with fs.protected_symlinks, whatever the system's setting. A new file gets the mode a new file gets; on POSIX a file that is
// replaced keeps its permission bits, and its owner and group where the
// process may set them. A failure removes only that temporary file. While an
// OutputSignalScope is alive, the signals that end a run remove the
// temporary file being written and then end the process by the same signal,
// and a write past the file size limit fails like any other failed write.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace morvane {

// How an existing entry at the target path is treated.
enum class OutputTarget {
  // A path the user named (the save path). An existing regular file is
  // replaced by rename, but only when the user may write it. A symbolic
  // link there is followed, as the user asked for it by name: the regular
  // file it reaches (or the new file where it points) is replaced in its
  // own folder and the link stays. Only a device or a pipe is written
  // through. (Windows: a link or junction there is written through.)
  kNamedByUser,
  // A path the program derived (section and rest files, and a save path
  // made from a "{name}" or "{path}" pattern). Whatever is there,
  // a symbolic link included, is replaced by rename and never written
  // through; a regular file the user may not write is left alone.
  kDerived,
};

enum class WriteOutcome {
  kWritten,
  kFailed,   // nothing was written; the target is as it was
  kIsInput,  // the target is the input file itself; nothing was written
};

// Writes `bytes` as the file `path`. `input` is the run's input file; a
// target that is that same file (whatever the spelling) is never written.
// With `error`, a failed write leaves there the system's error code of the
// step that failed (errno on POSIX, a Windows error code on Windows); 0
// otherwise.
WriteOutcome WriteOutputFile(const std::string& path, std::string_view bytes, OutputTarget target,
                             const FileIdentity& input, int* error = nullptr);

// Removes the temporary file of an interrupted write on SIGINT, SIGTERM,
// SIGHUP and SIGQUIT (Windows: Ctrl-C, Ctrl-Break, a closed console), then
// lets the signal end the process as it would have. Signals that were
// ignored when the scope began stay ignored. SIGXFSZ is ignored while the
// scope lives, so that a write past the file size limit fails (EFBIG) and
// is reported instead of killing the run. Only the temporary files of the
// thread that made the scope are removed: write export files on that
// thread. Scopes do not nest.
class OutputSignalScope {
 public:
  OutputSignalScope();
  ~OutputSignalScope();
  OutputSignalScope(const OutputSignalScope&) = delete;
  OutputSignalScope& operator=(const OutputSignalScope&) = delete;
};

}  // namespace morvane
