// A per-thread stack of the names of the tracked procedures that are
// running. Only its balance matters: popping from an empty stack is an
// internal error, written to the system log before the program ends.
#pragma once

#include <cstdint>
#include <string>

namespace morvane {

// A non-empty name is pushed on the calling thread's stack (cut to its first
// 48 bytes); "" pops one entry. Returns 0.
int TraceCallstack(const std::string& name);

// Depth of the calling thread's stack.
std::int64_t CallstackDepth();

// Pushes `name` on construction and pops on every exit from the scope.
class TracedScope {
 public:
  explicit TracedScope(const char* name) { TraceCallstack(name); }
  ~TracedScope() { TraceCallstack(""); }
  TracedScope(const TracedScope&) = delete;
  TracedScope& operator=(const TracedScope&) = delete;
};

}  // namespace morvane
