#include "platform/worker_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace morvane {
namespace {

bool Blocked(int signal) {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// The run-ending signals must reach the thread that writes export files,
// never a worker; the starting thread keeps its own mask.
TEST(WorkerThreadTest, RunEndingSignalsAreBlockedInWorkersOnly) {
  ASSERT_FALSE(Blocked(SIGINT));
  bool blocked[4] = {};
  bool usr1_blocked = true;
  StartWorkerThread([&] {
    int i = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) blocked[i++] = Blocked(signal);
    usr1_blocked = Blocked(SIGUSR1);
  }).join();
  for (const bool b : blocked) EXPECT_TRUE(b);
  EXPECT_FALSE(usr1_blocked);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) EXPECT_FALSE(Blocked(signal)) << signal;
}

}  // namespace
}  // namespace morvane
