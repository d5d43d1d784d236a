// The inputs of a run over several inputs on their way from the workers
// that work on them to the thread that writes what they gave, in input
// order and with a bounded number in flight.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

// The inputs in flight: workers take them in order, never `window` or more
// ahead of the next one to be written, so at most `window` inputs are
// worked on or waiting to be written at once; a worker leaves what an input
// gave in that input's slot, and the run's thread takes the outcomes out in
// input order.
template <typename Outcome>
class InputQueue {
 public:
  InputQueue(std::size_t count, std::size_t window) : count_(count), slots_(window < 1 ? 1 : window) {}

  // The next input for a worker to work on; false when there is none left
  // or the run stops. Waits while the window is full.
  bool Take(std::size_t* index) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return stop_ || next_take_ >= count_ || next_take_ < next_out_ + slots_.size(); });
    if (stop_ || next_take_ >= count_) return false;
    *index = next_take_++;
    return true;
  }

  void Finish(std::size_t index, Outcome outcome) {
    {
      const std::lock_guard lock(mutex_);
      slots_[index % slots_.size()] = std::move(outcome);
      ++finished_;
    }
    done_.notify_all();
  }

  // Takes the outcome of input `index`, the next one in order, when it is
  // there within `timeout`; false otherwise.
  bool TakeOutcome(std::size_t index, std::chrono::nanoseconds timeout, Outcome* outcome) {
    {
      std::unique_lock lock(mutex_);
      std::optional<Outcome>& slot = slots_[index % slots_.size()];
      if (!done_.wait_for(lock, timeout, [&] { return slot.has_value(); })) return false;
      *outcome = std::move(*slot);
      slot.reset();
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
  const std::size_t count_;
  std::mutex mutex_;
  std::condition_variable space_;  // a worker may take the next input
  std::condition_variable done_;   // an outcome was left in its slot
  std::vector<std::optional<Outcome>> slots_;
  std::size_t next_take_ = 0;
  std::size_t next_out_ = 0;
  std::size_t finished_ = 0;
  bool stop_ = false;
};

}  // namespace morvane
