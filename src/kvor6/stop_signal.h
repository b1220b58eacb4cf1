// A one-shot signal from one thread to another ("stop now"): raised once, waited on with a
// deadline; the receiver may acknowledge that it has finished what it does on stopping, and
// the sender may wait for that. Thread-safe.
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
  // True when the signal is raised before `deadline`.
  bool waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return raised_; });
  }

  // The receiver is done (it will not act on the signal's behalf any more).
  void acknowledge() {
    std::lock_guard<std::mutex> lock(mutex_);
    acknowledged_ = true;
    changed_.notify_all();
  }
  // True when acknowledged before `duration` has passed.
  bool waitAcknowledged(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return acknowledged_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
  bool acknowledged_ = false;
};

}  // namespace activation
