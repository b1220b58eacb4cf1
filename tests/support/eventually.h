// Polls a condition that another thread makes true, for tests whose code offers nothing to
// wait on: true as soon as `done` holds, false when it still does not after `deadline`.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace activation::testing {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace activation::testing
