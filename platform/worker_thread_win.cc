#include "platform/worker_thread.h"

#include <windows.h>

#include <utility>

namespace morvane {

// Windows delivers Ctrl-C and the closing of the console on a thread of the
// system's own, never on a worker: nothing to block.
std::thread StartWorkerThread(std::function<void()> work) { return std::thread(std::move(work)); }

int UsableCpuCount() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    return __builtin_popcountll(static_cast<unsigned long long>(process_mask));
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace morvane
