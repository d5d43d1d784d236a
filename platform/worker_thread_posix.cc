#include "platform/worker_thread.h"

#include <pthread.h>
#include <signal.h>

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

}  // namespace morvane
