// The queue between the workers of a run over several inputs and the
// thread that writes: outcomes leave in input order however the work
// finishes, and no worker gets further ahead of the writer than the window
// and the budget of waiting outcomes allow.
#include "core/analysis/input_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace morvane {
namespace {

using namespace std::chrono_literals;

TEST(InputQueueTest, OutcomesLeaveInInputOrderWhateverOrderTheyFinishIn) {
  InputQueue<std::string> queue(5, 5);
  std::size_t index = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(queue.Take(&index));
    EXPECT_EQ(index, i);
  }
  EXPECT_FALSE(queue.Take(&index));  // none left
  std::string outcome;
  queue.Finish(3, "three");
  queue.Finish(1, "one");
  // Input 0 is not done: the later ones wait for it.
  EXPECT_FALSE(queue.TakeOutcome(0, 1ms, &outcome));
  queue.Finish(4, "four");
  queue.Finish(0, "zero");
  queue.Finish(2, "two");
  EXPECT_EQ(queue.Finished(), 5u);
  std::size_t next = 0;
  for (const char* expected : {"zero", "one", "two", "three", "four"}) {
    ASSERT_TRUE(queue.TakeOutcome(next++, 1s, &outcome));
    EXPECT_EQ(outcome, expected);
  }
}

TEST(InputQueueTest, AWorkerWaitsWhileTheWindowIsFullUntilTheOldestIsTakenOut) {
  InputQueue<int> queue(10, 2);
  std::size_t index = 0;
  ASSERT_TRUE(queue.Take(&index));
  ASSERT_TRUE(queue.Take(&index));
  queue.Finish(0, 0);
  queue.Finish(1, 1);
  // Both slots hold outcomes not yet written: the third input must wait,
  // finished or not.
  std::atomic<bool> taken{false};
  std::size_t third = 0;
  std::thread worker([&] {
    queue.Take(&third);
    taken = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(taken.load());
  int outcome = -1;
  ASSERT_TRUE(queue.TakeOutcome(0, 1s, &outcome));
  worker.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(third, 2u);
}

// Behind a slow first input the workers go on while what waits to be
// written is under the budget, and wait once it is reached.
TEST(InputQueueTest, WorkersGoPastTheWindowUntilWhatWaitsFillsTheBudget) {
  const std::size_t cost = InputQueue<int>::kSlotCost;
  InputQueue<int> queue(100, 2, 3 * (cost + 1000));
  std::size_t index = 0;
  ASSERT_TRUE(queue.Take(&index));  // input 0: the slow one, never finished here
  for (std::size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(queue.Take(&index));
    EXPECT_EQ(index, i);
    queue.Finish(i, static_cast<int>(i), 1000);
  }
  // Three outcomes of 1000 bytes wait behind input 0: the budget is full.
  std::atomic<bool> taken{false};
  std::size_t next = 0;
  std::thread worker([&] {
    queue.Take(&next);
    taken = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(taken.load());
  queue.Finish(0, 0, 10);
  int outcome = -1;
  ASSERT_TRUE(queue.TakeOutcome(0, 1s, &outcome));
  ASSERT_TRUE(queue.TakeOutcome(1, 1s, &outcome));
  EXPECT_EQ(outcome, 1);
  worker.join();
  EXPECT_EQ(next, 4u);
}

TEST(InputQueueTest, StopReleasesAWaitingWorker) {
  InputQueue<int> queue(10, 1);
  std::size_t index = 0;
  ASSERT_TRUE(queue.Take(&index));
  bool got = true;
  std::thread worker([&] { got = queue.Take(&index); });
  queue.Stop();
  worker.join();
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace morvane
