#include "app/patch_completion.h"

#include <string>
#include <vector>

#include "app/run_state.h"
#include "core/render/text_codec.h"
#include "diag/callstack.h"
#include "diag/report.h"
#include "host/process.h"
#include "host/update_files.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace morvane {
namespace {

constexpr int kAttempts = 6;
constexpr int kPauseMilliseconds = 500;
// Only the first two lines (two paths) are read; this is ample for them.
constexpr std::size_t kHandOverLimit = 64 * 1024;

PatchCompletionHooks DefaultHooks() { return {&ExecutablePath, &SleepMilliseconds}; }

}  // namespace

PatchCompletionHooks& PatchHooks() {
  static PatchCompletionHooks hooks = DefaultHooks();
  return hooks;
}

namespace {

std::vector<std::string> SplitAtUnderscore(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('_', start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

bool IsPresent(const std::string& path) { return TrustedFileSize(path) > 0; }

// The hand-over file that a program named `name` (no extension) acts on
// when it is an updater copy; "" when the name is not an updater copy's.
std::string HandOverFileOf(const std::string& temp, const std::string& name) {
  const std::vector<std::string> pieces = SplitAtUnderscore(name);
  // Where names that differ only in case are one file, so are these.
  if (pieces.size() < 2 || (FileNamesIgnoreCase() ? AsciiLower(pieces[1]) : pieces[1]) != "updater") return "";
  return temp + pieces[0] + "_updater.dat";
}

// Runs `attempt` up to kAttempts times, pausing after every failed one.
template <typename Attempt>
bool Retry(Attempt attempt) {
  for (int i = 0; i < kAttempts; ++i) {
    if (attempt()) return true;
    PatchHooks().Sleep(kPauseMilliseconds);
  }
  return false;
}

// The updater copy's work, on the hand-over file it holds: the new program
// file replaces the installed one, the hand-over file and the new file go,
// the installed program starts. Ends the run whatever the outcome.
[[noreturn]] void CompleteUpdate(const std::string& hand_over, HeldFile& held) {
  std::string text;
  held.Read(&text, kHandOverLimit);  // unreadable: two empty lines
  // Where file names are Unicode text, so is the hand-over file, in the
  // encodings Windows' own tools write; elsewhere the lines are bytes.
  if (FileNamesAreUnicode()) text = HandOverText(text);
  std::size_t pos = 0;
  const std::string source = ReadTextLine(text, &pos);
  const std::string target = ReadTextLine(text, &pos);
  if (Retry([&] { return ReplaceFileAtomically(source, target); })) {
    DeleteFile(hand_over);
    DeleteFile(source);
    StartProgram(target);
    // The tracker entry stays: this run ends here.
    EndProcess(kExitOk);
  }
  // Nobody watches an updater run: the log keeps why the update did not
  // happen, and the exit code tells whoever started it.
  LogError("Can't replace \"" + target + "\" with \"" + source + "\"");
  EndProcess(kExitFailed);
}

}  // namespace

void ResetPatchHooks() { PatchHooks() = DefaultHooks(); }

std::string HandOverText(std::string_view bytes) {
  const auto starts_with = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  const bool little = starts_with("\xFF\xFE");
  if (!little && !starts_with("\xFE\xFF")) return std::string(bytes);
  // UTF-16 after its byte-order mark; a lone odd byte at the end is dropped
  // and an unpaired surrogate becomes U+FFFD.
  std::u32string text;
  const auto unit = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char32_t>(little ? a | (b << 8) : (a << 8) | b);
  };
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    const char32_t u = unit(at);
    if (u >= 0xD800 && u <= 0xDBFF && at + 3 < bytes.size()) {
      const char32_t low = unit(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        at += 2;
        continue;
      }
    }
    text.push_back(u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : u);
  }
  return EncodeUtf8(text);
}

int PatchCompletion() {
  TraceCallstack("PatchCompletion");
  const std::string own_path = PatchHooks().ExecutablePath();
  if (own_path.empty()) {  // nothing to go by
    TraceCallstack("");
    return 0;
  }
  const std::string file_name = LastPathComponent(own_path);
  const std::size_t dot = file_name.find_last_of('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string name = has_extension ? file_name.substr(0, dot) : file_name;
  const std::string extension = has_extension ? file_name.substr(dot + 1) : "";
  const std::string temp = TempDirectory();
  if (temp.empty()) {  // no temporary folder: nothing may be looked for anywhere else
    TraceCallstack("");
    return 0;
  }

  const std::string hand_over = HandOverFileOf(temp, name);
  if (!hand_over.empty() && IsPresent(hand_over)) {
    // Another updater copy may be at work on the same hand-over: this one
    // waits for it. When it is done, the hand-over file is gone, and this
    // copy goes on as an ordinary run.
    HeldFile held;
    if (held.Hold(hand_over)) CompleteUpdate(hand_over, held);
  }

  const std::string left_over_name = name + "_updater";
  const std::string left_over = temp + left_over_name + (extension.empty() ? "" : "." + extension);
  // A copy whose hand-over file still waits is an update not yet done: it
  // stays until it has done its work.
  const std::string waiting = HandOverFileOf(temp, left_over_name);
  if (IsPresent(left_over) && (waiting.empty() || !IsPresent(waiting))) {
    // Gone in the meantime (or no longer ours) counts as done.
    Retry([&] { return DeleteFile(left_over) || !IsPresent(left_over); });
  }
  TraceCallstack("");
  return 0;
}

}  // namespace morvane
