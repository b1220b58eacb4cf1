/*
 * Collects the log lines passed to a LogCapture callback, which runs on whatever thread logs. The
 * callback appends under mutex_ and notifies added_. Queries copy or count lines_ under the same
 * lock. Waits re-check their predicate against lines_ on each wake until the deadline.
 */
#include "support/log_lines.h"

#include <algorithm>

namespace activation::testing {

LogLines::LogLines()
    : capture_([this](std::string_view line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(line);
        added_.notify_all();
      }) {}

std::vector<std::string> LogLines::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  // Each search restarts one past the last hit, so overlaps count: for "aaa" and "aa", hits at 0
  // and 1 give 2.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

int LogLines::count(const std::string& line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
}

int LogLines::countPrefix(const std::string& prefix) const {
  return static_cast<int>(withPrefix(prefix).size());
}

std::vector<std::string> LogLines::withPrefix(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> found;
  std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(found),
               [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  return found;
}

bool LogLines::waitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                         std::chrono::milliseconds deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before the first wait, so a condition already met returns true at
  // once. At the deadline, the predicate's last value is returned.
  return added_.wait_for(lock, deadline, [&] { return done(lines_); });
}

bool LogLines::waitFor(const std::string& line, std::chrono::milliseconds deadline) const {
  return waitFor(line, 1, deadline);
}

bool LogLines::waitFor(const std::string& line, int times,
                       std::chrono::milliseconds deadline) const {
  return waitUntil(
      [&](const std::vector<std::string>& lines) {
        return std::count(lines.begin(), lines.end(), line) >= times;
      },
      deadline);
}

void LogLines::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace activation::testing
