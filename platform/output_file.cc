// What WriteOutputFile does with the entry it finds at a target path,
// decided once for both operating systems over their primitives.
#include "platform/output_file.h"

#include <atomic>
#include <thread>

#include "platform/output_file_primitives.h"

namespace morvane {
namespace output_detail {
namespace {

// The thread that owns the live OutputSignalScope; a default id (no
// thread) while there is none.
std::atomic<std::thread::id> g_scope_thread{};

}  // namespace

void EnterScopeThread() { g_scope_thread.store(std::this_thread::get_id()); }
void LeaveScopeThread() { g_scope_thread.store(std::thread::id{}); }
bool OnScopeThread() { return g_scope_thread.load() == std::this_thread::get_id(); }

}  // namespace output_detail

WriteOutcome WriteOutputFile(const std::string& path, std::string_view bytes, OutputTarget target,
                             const FileIdentity& input, int* error) {
  using namespace output_detail;
  int ignored = 0;
  int& code = error != nullptr ? *error : ignored;
  code = 0;
  if (path.empty()) {
    code = NoSuchFileError();
    return WriteOutcome::kFailed;
  }
  std::string full;
  if (!TargetPath(path, &full, &code)) return WriteOutcome::kFailed;
  Entry entry;
  if (!InspectEntry(full, &entry, &code)) return WriteOutcome::kFailed;
  if (entry.kind == EntryKind::kMissing) return ReplaceByRename(full, bytes, nullptr, &code);
  if (entry.identity.SameFileAs(input)) return WriteOutcome::kIsInput;
  switch (entry.kind) {
    case EntryKind::kMissing:
      break;
    case EntryKind::kDirectory:
      code = IsDirectoryError();
      return WriteOutcome::kFailed;
    case EntryKind::kRegular:
      // Replaced only when the user may write it, and then by rename, so a
      // reader never sees it half written.
      if (!MayWrite(full, entry, &code)) return WriteOutcome::kFailed;
      return ReplaceByRename(full, bytes, &entry, &code);
    case EntryKind::kLink:
    case EntryKind::kOther:
      // A name the program made up never writes through anything found
      // there; a name the user gave is what the user asked for.
      if (target == OutputTarget::kDerived) return ReplaceByRename(full, bytes, nullptr, &code);
      if (entry.kind == EntryKind::kLink) return WriteToNamedLink(full, bytes, input, &code);
      return WriteThrough(full, bytes, input, &code);
  }
  return WriteOutcome::kFailed;
}

}  // namespace morvane
