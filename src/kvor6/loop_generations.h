// Abandonment of controller loops: each start of a loop begins a new generation, and every
// earlier loop learns that it has been abandoned (and its waits end at once). A loop
// compares its generation after every read, wait and connection attempt. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace activation {

class LoopGenerations {
 public:
  // Begins a new generation and wakes the waits of all earlier ones.
  uint64_t next();
  // Abandons every generation for good (the owner is going away).
  void abandonAll();
  bool isCurrent(uint64_t generation) const;
  // Waits `duration`; returns false at once when `generation` is (or becomes) abandoned.
  bool sleepFor(uint64_t generation, std::chrono::milliseconds duration);
  // Runs `step` only while `generation` is current, and no abandonment can pass while it
  // runs: whoever abandons the generation afterwards sees what `step` did. Returns whether it
  // ran. `step` must be short and must not start or abandon loops.
  bool runIfCurrent(uint64_t generation, const std::function<void()>& step);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<uint64_t> current_{0};
  std::atomic<bool> closed_{false};
};

// One loop's view: its generation in the shared record.
class LoopToken {
 public:
  LoopToken(LoopGenerations& generations, uint64_t generation)
      : generations_(&generations), generation_(generation) {}
  bool abandoned() const { return !generations_->isCurrent(generation_); }
  // False when the loop was abandoned before the time was up.
  bool sleepFor(std::chrono::milliseconds duration) const {
    return generations_->sleepFor(generation_, duration);
  }
  bool runIfCurrent(const std::function<void()>& step) const {
    return generations_->runIfCurrent(generation_, step);
  }

 private:
  LoopGenerations* generations_;
  uint64_t generation_;
};

}  // namespace activation
