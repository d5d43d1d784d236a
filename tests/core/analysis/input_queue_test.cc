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
#include <vector>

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
  queue.Written();  // the outcome being written counts until it is written
  worker.join();
  EXPECT_EQ(next, 4u);
}

// What an outcome will hold is counted from its reservation on until it is
// written: an input beyond the window waits with its reservation until it
// fits the budget; one within the window never waits.
TEST(InputQueueTest, AReservationBeyondTheWindowWaitsUntilItFits) {
  const std::size_t cost = InputQueue<int>::kSlotCost;
  InputQueue<int> queue(10, 1, 1500);
  std::size_t index = 0;
  ASSERT_TRUE(queue.Take(&index));  // input 0, within the window
  ASSERT_TRUE(queue.Reserve(0, 5000));
  EXPECT_EQ(queue.Held(), 5000 + cost);
  queue.Finish(0, 0, 100);
  EXPECT_EQ(queue.Held(), 100 + cost);  // the reservation became the outcome
  ASSERT_TRUE(queue.Take(&index));      // input 1: held is under the budget
  ASSERT_TRUE(queue.Reserve(1, 600));   // 356 + 856 fits
  std::atomic<bool> reserved{false};
  std::thread worker([&] {
    std::size_t third = 0;
    queue.Take(&third);  // 1212 is under the budget: taken
    reserved = queue.Reserve(third, 300);
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(reserved.load());  // 1212 + 556 does not fit
  int outcome = -1;
  ASSERT_TRUE(queue.TakeOutcome(0, 1s, &outcome));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(reserved.load());  // input 0 is being written: still counted
  queue.Written();                // 856 + 556 fits
  worker.join();
  EXPECT_TRUE(reserved.load());
  EXPECT_EQ(queue.Held(), 600 + 300 + 2 * cost);
}

// Workers that make outcomes of every size behind a slow first input, and a
// writer: what is counted never goes above the budget plus window + 1 of
// the largest outcomes, and memory counted is the memory made (an outcome
// larger than the room left still gets it only within the window).
TEST(InputQueueTest, WhatIsCountedStaysWithinTheBound) {
  constexpr std::size_t kInputs = 3000;
  constexpr std::size_t kWindow = 4;
  constexpr std::size_t kBudget = 64 << 10;
  constexpr std::size_t kLargest = 16 << 10;
  const std::size_t bound = kBudget + (kWindow + 1) * (kLargest + InputQueue<int>::kSlotCost);
  InputQueue<std::size_t> queue(kInputs, kWindow, kBudget);
  // The bytes an outcome holds: any size up to the largest, the same in
  // every run.
  const auto size_of = [](std::size_t i) { return (i * 2654435761u) % (kLargest + 1); };
  std::atomic<std::size_t> most{0};
  std::atomic<bool> over{false};
  const auto check = [&] {
    const std::size_t held = queue.Held();
    if (held > bound) over = true;
    std::size_t seen = most.load();
    while (held > seen && !most.compare_exchange_weak(seen, held)) {
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      std::size_t i = 0;
      while (queue.Take(&i)) {
        if (i == 0) std::this_thread::sleep_for(200ms);  // the slow input
        if (!queue.Reserve(i, size_of(i))) return;
        check();
        queue.Finish(i, i, size_of(i));
        check();
      }
    });
  }
  std::size_t outcome = 0;
  for (std::size_t i = 0; i < kInputs; ++i) {
    while (!queue.TakeOutcome(i, 10ms, &outcome)) check();
    ASSERT_EQ(outcome, i);
    check();
    queue.Written();
  }
  for (std::thread& t : workers) t.join();
  EXPECT_FALSE(over.load()) << most.load() << " > " << bound;
  // Behind the slow input the budget was filled, not just the window.
  EXPECT_GT(most.load(), kBudget / 2);
  EXPECT_EQ(queue.Held(), 0u);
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
