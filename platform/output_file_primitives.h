// The system calls behind WriteOutputFile, one set per operating system.
// The decision what to do with the entry found at a target path is made
// once, over these, in output_file.cc. Internal to the output-file
// facility.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/output_file.h"

namespace morvane::output_detail {

enum class EntryKind {
  kMissing,    // nothing is there (yet)
  kRegular,    // a regular file
  kDirectory,  // a directory (not a link to one)
  kLink,       // a symbolic link (Windows: any reparse point, a junction too)
  kOther,      // a device, a pipe, anything else
};

// What is found at a target path, the entry itself and not what a link
// there points to.
struct Entry {
  EntryKind kind = EntryKind::kMissing;
  FileIdentity identity;
  // A regular file's permission bits, owner and group (POSIX), or its
  // attributes (Windows): what a file that replaces it takes over.
  std::uint32_t mode = 0;
  std::uint64_t owner = 0;
  std::uint64_t group = 0;
};

// The path the other primitives are given for the target `path`, or false
// with *error set (Windows: its full path, so that "Q:out.png" is written
// where it resolves to now; POSIX: `path` itself).
bool TargetPath(const std::string& path, std::string* target, int* error);

// Looks at the entry `path` names. False with *error set when the system
// cannot say what is there.
bool InspectEntry(const std::string& path, Entry* entry, int* error);

// True when the user may write the existing regular file `entry` at
// `path`; *error says why not.
bool MayWrite(const std::string& path, const Entry& entry, int* error);

// Writes `bytes` to a new temporary file in the folder of `path` and
// renames it over `path`. `replaced` is the regular file that stands there
// now, whose mode and owner the new file takes over; null for none.
WriteOutcome ReplaceByRename(const std::string& path, std::string_view bytes, const Entry* replaced, int* error);

// A link the user named as the save path (POSIX: followed to the file it
// reaches, which is replaced in its own folder; Windows: written through).
WriteOutcome WriteToNamedLink(const std::string& path, std::string_view bytes, const FileIdentity& input,
                              int* error);

// Writes through `path`, a device or a pipe the user named: there is no
// file to replace.
WriteOutcome WriteThrough(const std::string& path, std::string_view bytes, const FileIdentity& input, int* error);

// The error codes for an empty target path and for a directory where the
// file would go.
int NoSuchFileError();
int IsDirectoryError();

// The thread that owns the live OutputSignalScope, if any: only that
// thread's temporary files are removed when a run-ending signal arrives.
void EnterScopeThread();
void LeaveScopeThread();
bool OnScopeThread();

}  // namespace morvane::output_detail
