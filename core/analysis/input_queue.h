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
// in bytes; the run's thread takes the outcomes out in input order and
// writes them.
//
// The memory of the outcomes is counted from the moment one is about to be
// made until it is written: a worker reserves, before it makes an outcome,
// an upper bound of what the outcome will hold (Reserve); when it leaves
// the outcome (Finish) the reservation becomes the outcome's own size; the
// outcome taken out for writing stays counted until it is written
// (Written, or the next TakeOutcome). Every outcome also costs kSlotCost.
//
// A worker may always work on the `window` inputs after the last one taken
// out for writing; on an input further ahead only while what is counted is
// under `budget` bytes (to take the input) and while its reservation fits
// within `budget` (to make its outcome). So what is counted never exceeds
// `budget` + (`window` + 1) x the largest outcome of one input, and a slow
// input holds back only the writing of the ones after it, not their work,
// until what they gave fills the budget.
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

  // Counts `bytes` (and the slot) for input `index` before its outcome is
  // made: at least what the outcome will hold. Waits while the input is
  // beyond the window and they do not fit the budget; false when the run
  // stops.
  bool Reserve(std::size_t index, std::size_t bytes) {
    const std::size_t charge = bytes + kSlotCost;
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return stop_ || InWindow(index) || held_ + charge <= budget_; });
    if (stop_) return false;
    reserved_[index] += charge;
    held_ += charge;
    return true;
  }

  // Leaves what input `index` gave, `bytes` of memory, in place of what
  // was reserved for it.
  void Finish(std::size_t index, Outcome outcome, std::size_t bytes = 0) {
    {
      const std::lock_guard lock(mutex_);
      const auto reserved = reserved_.find(index);
      if (reserved != reserved_.end()) {
        held_ -= reserved->second;
        reserved_.erase(reserved);
      }
      ready_.emplace(index, Entry{std::move(outcome), bytes + kSlotCost});
      held_ += bytes + kSlotCost;
      ++finished_;
    }
    done_.notify_all();
    space_.notify_all();  // what was reserved may have been more
  }

  // Takes the outcome of input `index`, the next one in order, when it is
  // there within `timeout`; false otherwise. Its memory stays counted
  // until it is written; the one taken out before counts no more.
  bool TakeOutcome(std::size_t index, std::chrono::nanoseconds timeout, Outcome* outcome) {
    {
      std::unique_lock lock(mutex_);
      if (!done_.wait_for(lock, timeout, [&] { return ready_.count(index) != 0; })) return false;
      const auto it = ready_.find(index);
      *outcome = std::move(it->second.outcome);
      held_ -= writing_;
      writing_ = it->second.bytes;
      ready_.erase(it);
      next_out_ = index + 1;
    }
    space_.notify_all();
    return true;
  }

  // The outcome taken out last is written and freed: it counts no more.
  void Written() {
    {
      const std::lock_guard lock(mutex_);
      held_ -= writing_;
      writing_ = 0;
    }
    space_.notify_all();
  }

  // Inputs whose work is done, written or not.
  std::size_t Finished() {
    const std::lock_guard lock(mutex_);
    return finished_;
  }

  // The bytes counted now: reserved, waiting and being written.
  std::size_t Held() {
    const std::lock_guard lock(mutex_);
    return held_;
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

  bool InWindow(std::size_t index) const { return index < next_out_ + window_; }

  bool MayGoAhead() const { return InWindow(next_take_) || held_ < budget_; }

  const std::size_t count_;
  const std::size_t window_;
  const std::size_t budget_;
  std::mutex mutex_;
  std::condition_variable space_;  // a worker may take or reserve
  std::condition_variable done_;   // an outcome was left
  std::map<std::size_t, Entry> ready_;
  std::map<std::size_t, std::size_t> reserved_;  // by input
  std::size_t held_ = 0;     // reserved + waiting + being written
  std::size_t writing_ = 0;  // of the outcome taken out last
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

  // What a worker calls, once it knows an upper bound of the memory its
  // outcome will hold and before it makes the outcome: it waits until that
  // memory may be used (InputQueue::Reserve); false means the run stops.
  using Reserve = std::function<bool(std::size_t bytes)>;
  using Work = std::function<Outcome(std::size_t index, const Reserve& reserve)>;

  // Starts up to `count` workers; each calls `make_worker()` once on its own
  // thread for its work function (which may keep scratch memory of its
  // own), then `work(index, reserve)` for every input it takes, and leaves
  // the outcome in the queue with the size `bytes(outcome)`. An outcome made
  // without a reservation (an input that failed early) is counted when it is
  // left; one larger than its reservation gets the rest counted before it is
  // left, on the same terms. Fewer start when the system gives no more
  // threads; std::system_error when it gives none.
  void Start(unsigned count, std::function<Work()> make_worker, std::function<std::size_t(const Outcome&)> bytes) {
    make_worker_ = std::move(make_worker);
    bytes_ = std::move(bytes);
    for (unsigned t = 0; t < count; ++t) {
      try {
        threads_.push_back(StartWorkerThread([this] { RunWorker(); }));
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
  void RunWorker() {
    const Work work = make_worker_();
    std::size_t index = 0;
    while (queue_.Take(&index)) {
      // Whether the outcome's memory is counted yet, and how much of it.
      bool reserved = false;
      std::size_t reserved_bytes = 0;
      const Reserve reserve = [&](std::size_t bytes) {
        reserved = true;
        reserved_bytes = bytes;
        return queue_.Reserve(index, bytes);
      };
      Outcome outcome = work(index, reserve);
      const std::size_t bytes = bytes_(outcome);
      if (!reserved && !queue_.Reserve(index, bytes)) return;
      if (reserved && bytes > reserved_bytes && !queue_.Reserve(index, bytes - reserved_bytes)) return;
      queue_.Finish(index, std::move(outcome), bytes);
    }
  }

  InputQueue<Outcome>& queue_;
  std::function<Work()> make_worker_;
  std::function<std::size_t(const Outcome&)> bytes_;
  std::vector<std::thread> threads_;
};

}  // namespace morvane
