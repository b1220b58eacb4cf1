// The log lines of one test, in order, collected while an instance lives (see LogCapture;
// instances do not nest). Waits use a condition variable with a deadline. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

namespace activation::testing {

// How often `part` occurs in `text` (overlapping occurrences counted), e.g. a line in a
// captured log.
int countOf(const std::string& text, const std::string& part);

class LogLines {
 public:
  static constexpr std::chrono::milliseconds kDeadline{10000};  // only a broken test waits

  LogLines();

  std::vector<std::string> lines() const;
  int count(const std::string& line) const;
  int countPrefix(const std::string& prefix) const;
  std::vector<std::string> withPrefix(const std::string& prefix) const;
  // Waits until `done` holds for the lines logged so far.
  bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::milliseconds deadline = kDeadline) const;
  bool waitFor(const std::string& line, std::chrono::milliseconds deadline = kDeadline) const;
  // Waits until `line` has been logged `times` times.
  bool waitFor(const std::string& line, int times, std::chrono::milliseconds deadline) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<std::string> lines_;  // GUARDED_BY(mutex_)
  LogCapture capture_;
};

}  // namespace activation::testing
