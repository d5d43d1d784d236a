#include "app/run_state.h"

namespace morvane {

RunState& Run() {
  static RunState state;
  return state;
}

void ResetRunState() { Run() = RunState{}; }

}  // namespace morvane
