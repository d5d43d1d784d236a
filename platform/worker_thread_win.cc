#include "platform/worker_thread.h"

#include <utility>

namespace morvane {

// Windows delivers Ctrl-C and the closing of the console on a thread of the
// system's own, never on a worker: nothing to block.
std::thread StartWorkerThread(std::function<void()> work) { return std::thread(std::move(work)); }

}  // namespace morvane
