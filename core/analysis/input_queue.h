// The inputs of a run over several inputs on their way from the workers
// that work on them to the thread that takes what they gave, in input
// order, with the memory of what waits to be taken bounded. The program's
// batch and the Python module's analyze_many both run on this.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/worker_thread.h"

namespace morvane {

// Workers take the inputs in order and leave what each gave, with its size
// in bytes; the run's thread takes the outcomes out in input order. A
// worker may always be up to `window` inputs ahead of the next one to be
// written; further ahead only while the outcomes waiting to be written hold
// less than `budget` bytes. So a slow input holds back only the writing of
// the ones after it, not their work, until what they gave fills the budget.
template <typename Outcome>
class InputQueue {
 public:
  // What an outcome costs besides its own bytes (its slot), so that many
  // small outcomes also fill the budget.
  static constexpr std::size_t kSlotCost = 256;

  InputQueue(std::size_t count, std::size_t window, std::size_t budget = 0)
      : count_(count), window_(window < 1 ? 1 : window), budget_(budget) {}

  // The next input for a worker to work on; false when there is none left
  // or the run stops. Waits while the worker may not go further ahead.
  bool Take(std::size_t* index) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return stop_ || next_take_ >= count_ || MayGoAhead(); });
    if (stop_ || next_take_ >= count_) return false;
    *index = next_take_++;
    return true;
  }

  // Leaves what input `index` gave, `bytes` of memory.
  void Finish(std::size_t index, Outcome outcome, std::size_t bytes = 0) {
    {
      const std::lock_guard lock(mutex_);
      ready_.emplace(index, Entry{std::move(outcome), bytes + kSlotCost});
      waiting_bytes_ += bytes + kSlotCost;
      ++finished_;
    }
    done_.notify_all();
  }

  // Takes the outcome of input `index`, the next one in order, when it is
  // there within `timeout`; false otherwise.
  bool TakeOutcome(std::size_t index, std::chrono::nanoseconds timeout, Outcome* outcome) {
    {
      std::unique_lock lock(mutex_);
      if (!done_.wait_for(lock, timeout, [&] { return ready_.count(index) != 0; })) return false;
      const auto it = ready_.find(index);
      *outcome = std::move(it->second.outcome);
      waiting_bytes_ -= it->second.bytes;
      ready_.erase(it);
      next_out_ = index + 1;
    }
    space_.notify_all();
    return true;
  }

  // Inputs whose work is done, written or not.
  std::size_t Finished() {
    const std::lock_guard lock(mutex_);
    return finished_;
  }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    space_.notify_all();
  }

 private:
  struct Entry {
    Outcome outcome;
    std::size_t bytes;
  };

  bool MayGoAhead() const {
    const std::size_t ahead = next_take_ - next_out_;
    return ahead < window_ || waiting_bytes_ < budget_;
  }

  const std::size_t count_;
  const std::size_t window_;
  const std::size_t budget_;
  std::mutex mutex_;
  std::condition_variable space_;  // a worker may take the next input
  std::condition_variable done_;   // an outcome was left
  std::map<std::size_t, Entry> ready_;
  std::size_t waiting_bytes_ = 0;
  std::size_t next_take_ = 0;
  std::size_t next_out_ = 0;
  std::size_t finished_ = 0;
  bool stop_ = false;
};

// The worker threads of one run over an InputQueue; stopped and joined when
// the pool goes, however its owner leaves (an exception, an early end).
template <typename Outcome>
class WorkerPool {
 public:
  explicit WorkerPool(InputQueue<Outcome>& queue) : queue_(queue) {}
  ~WorkerPool() { StopAndJoin(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts up to `count` workers; each calls `make_worker()` once on its own
  // thread for its work function (which may keep scratch memory of its
  // own), then `work(index)` for every input it takes, and leaves the
  // outcome in the queue with the size `bytes(outcome)`. Fewer start when
  // the system gives no more threads; std::system_error when it gives none.
  void Start(unsigned count, std::function<std::function<Outcome(std::size_t)>()> make_worker,
             std::function<std::size_t(const Outcome&)> bytes) {
    make_worker_ = std::move(make_worker);
    bytes_ = std::move(bytes);
    for (unsigned t = 0; t < count; ++t) {
      try {
        threads_.push_back(StartWorkerThread([this] { Work(); }));
      } catch (const std::system_error&) {
        if (threads_.empty()) throw;
        break;  // the ones running take every input
      }
    }
  }

  // Stops handing out inputs and waits for the workers to finish the ones
  // they hold.
  void StopAndJoin() {
    queue_.Stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  void Work() {
    const std::function<Outcome(std::size_t)> work = make_worker_();
    std::size_t index = 0;
    while (queue_.Take(&index)) {
      Outcome outcome = work(index);
      const std::size_t bytes = bytes_(outcome);
      queue_.Finish(index, std::move(outcome), bytes);
    }
  }

  InputQueue<Outcome>& queue_;
  std::function<std::function<Outcome(std::size_t)>()> make_worker_;
  std::function<std::size_t(const Outcome&)> bytes_;
  std::vector<std::thread> threads_;
};

}  // namespace morvane
