// A per-thread stack of the names of the tracked procedures that are
// running. Only its balance matters: popping from an empty stack is an
// internal error, written to the system log before the program ends.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace morvane {

// A non-empty name is pushed on the calling thread's stack (cut to its first
// 48 bytes); "" pops one entry. Popping from an empty stack logs
// "Callstack underrun!" and ends the run with exit code 1 (EndProgram).
// Returns 0.
//
// The entry buffer holds 1,000 entries. Deeper pushes are still counted, so
// pushes and pops stay balanced, but their names are not stored.
int TraceCallstack(const std::string& name);

// Depth of the calling thread's stack.
std::int64_t CallstackDepth();

// The name stored in entry `index` (0 = outermost) of the calling thread's
// stack, or "" when that entry holds no stored name.
std::string CallstackEntryName(std::int64_t index);

// Empties the calling thread's stack (start of a run, tests).
void ResetCallstack();

// Pushes `name` on construction and pops on every exit from the scope.
//
// When the scope is left by an exception that is ending the run and the
// stack has been emptied behind its back, the underrun is still logged, but
// the exit already on its way is not replaced by a second one (a second
// exception during unwinding would abort the process).
class TracedScope {
 public:
  explicit TracedScope(const char* name) : exceptions_(std::uncaught_exceptions()) { TraceCallstack(name); }
  ~TracedScope() noexcept(false);
  TracedScope(const TracedScope&) = delete;
  TracedScope& operator=(const TracedScope&) = delete;

 private:
  int exceptions_;
};

}  // namespace morvane
