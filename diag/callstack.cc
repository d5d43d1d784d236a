#include "diag/callstack.h"

#include <cstring>
#include <memory>

namespace morvane {
namespace {

constexpr std::size_t kEntrySize = 50;
constexpr std::size_t kNameBytes = 48;
constexpr std::size_t kBufferSize = 50000;

struct CallstackState {
  std::unique_ptr<char[]> Buffer;
  std::int64_t Position = 0;
};

thread_local CallstackState t_callstack;

}  // namespace

int TraceCallstack(const std::string& name) {
  auto& state = t_callstack;
  if (!state.Buffer) state.Buffer = std::make_unique<char[]>(kBufferSize);
  if (!name.empty()) {
    const std::size_t n = name.size() < kNameBytes ? name.size() : kNameBytes;
    char* entry = state.Buffer.get() + state.Position;
    std::memcpy(entry, name.data(), n);
    entry[n] = '\0';
    state.Position += static_cast<std::int64_t>(kEntrySize);
    return 0;
  }
  if (state.Position == 0) {
    // Underrun: reported and ended by the error-reporting layer.
    return 0;
  }
  state.Position -= static_cast<std::int64_t>(kEntrySize);
  return 0;
}

std::int64_t CallstackDepth() { return t_callstack.Position / static_cast<std::int64_t>(kEntrySize); }

}  // namespace morvane
