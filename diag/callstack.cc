#include "diag/callstack.h"

#include <cstring>
#include <memory>
#include <new>

#include "diag/report.h"

namespace morvane {
namespace {

constexpr std::int64_t kEntrySize = 50;
constexpr std::size_t kNameBytes = 48;
constexpr std::int64_t kBufferSize = 50000;

constexpr const char* kUnderrunMessage = "Callstack underrun!";
constexpr int kUnderrunExitCode = 1;

struct CallstackState {
  // 50,000 bytes, allocated on the thread's first call; stays empty when the
  // allocation fails (the depth is still counted). Left unfilled, so a run
  // touches only the pages its entries use: only entries below Position are
  // read, and each was written with its end mark.
  std::unique_ptr<char[]> Buffer;
  // Byte offset of the next free entry; a multiple of 50. It may run past
  // the end of Buffer, in which case nothing is stored for those entries.
  std::int64_t Position = 0;
};

thread_local CallstackState t_callstack;

CallstackState& State() {
  CallstackState& state = t_callstack;
  if (!state.Buffer) state.Buffer.reset(new (std::nothrow) char[kBufferSize]);
  return state;
}

void Push(CallstackState& state, const std::string& name) {
  if (state.Buffer && state.Position + kEntrySize <= kBufferSize) {
    const std::size_t n = name.size() < kNameBytes ? name.size() : kNameBytes;
    char* entry = state.Buffer.get() + state.Position;
    std::memcpy(entry, name.data(), n);
    entry[n] = '\0';
  }
  state.Position += kEntrySize;
}

}  // namespace

int TraceCallstack(const std::string& name) {
  CallstackState& state = State();
  if (!name.empty()) {
    Push(state, name);
    return 0;
  }
  if (state.Position == 0) {
    LogError(kUnderrunMessage);
    EndProgram(kUnderrunExitCode);
  }
  state.Position -= kEntrySize;
  return 0;
}

std::int64_t CallstackDepth() { return t_callstack.Position / kEntrySize; }

std::string CallstackEntryName(std::int64_t index) {
  const CallstackState& state = t_callstack;
  if (!state.Buffer || index < 0 || index >= state.Position / kEntrySize) return "";
  const std::int64_t offset = index * kEntrySize;
  if (offset + kEntrySize > kBufferSize) return "";
  const char* entry = state.Buffer.get() + offset;
  const void* end = std::memchr(entry, '\0', kNameBytes + 1);
  const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - entry) : kNameBytes;
  return std::string(entry, length);
}

void ResetCallstack() { t_callstack.Position = 0; }

TracedScope::~TracedScope() noexcept(false) {
  if (std::uncaught_exceptions() > exceptions_ && CallstackDepth() == 0) {
    LogError(kUnderrunMessage);
    return;
  }
  TraceCallstack("");
}

}  // namespace morvane
