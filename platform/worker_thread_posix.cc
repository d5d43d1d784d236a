#include "platform/worker_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <utility>

namespace morvane {

std::thread StartWorkerThread(std::function<void()> work) {
  // A new thread starts with the signal mask of the thread that makes it:
  // block the signals for the moment it is made, then restore the mask.
  sigset_t run_ending;
  sigemptyset(&run_ending);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&run_ending, signal);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &run_ending, &previous);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  return std::thread(std::move(work));
}

int UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace morvane
