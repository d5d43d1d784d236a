// Threads that work beside the thread that runs the program: counting,
// encoding, drawing a status line, analysing further inputs. The signals
// that end a run are blocked in them, so those signals are always taken by
// the run's own thread, the only one that writes export files: the handler
// that removes a half-written file never runs beside the writer whose file
// it removes.
#pragma once

#include <functional>
#include <thread>

namespace morvane {

// Starts `work` on a new thread with the run-ending signals blocked.
// Throws std::system_error, as std::thread does, when no thread can be had.
std::thread StartWorkerThread(std::function<void()> work);

// How many CPUs this process may run on (its affinity mask), at least 1.
int UsableCpuCount();

}  // namespace morvane
