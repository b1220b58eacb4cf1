// A one-shot signal from one thread to another ("stop now"): raised once, waited on with a
// deadline. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace activation {

class StopSignal {
 public:
  void raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  bool raised() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return raised_;
  }
  // True when the signal is raised before `duration` has passed.
  bool waitFor(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return raised_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace activation
