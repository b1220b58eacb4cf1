// The schedule of a ticker with a fixed rate: ticks are due at start + n × period, whatever
// each tick's work takes (a wait of a whole period after each tick's work would drift by the
// work's length every time). A tick whose work overran the next due time drops the ticks
// it missed: no burst of catch-up ticks. Plain value; the owning thread only.
#pragma once

#include <chrono>

namespace activation {

class FixedRate {
 public:
  using Clock = std::chrono::steady_clock;

  FixedRate(Clock::time_point start, std::chrono::milliseconds period)
      : period_(period), due_(start + period) {}

  // When the next tick is due.
  Clock::time_point due() const { return due_; }

  // Called after a tick's work, at `now`: the next due time is the first one of the grid
  // after `now`.
  void advance(Clock::time_point now) {
    due_ += period_;
    if (due_ <= now) due_ += ((now - due_) / period_ + 1) * period_;
  }

 private:
  const std::chrono::milliseconds period_;
  Clock::time_point due_;
};

}  // namespace activation
