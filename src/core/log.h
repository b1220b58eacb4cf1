// The service's one logger: every message goes to standard error, one line each, prefixed
// with the local date and time ("YYYY/MM/DD HH:MM:SS "). A line end is added unless the
// message already ends with one. logPrint joins its pieces with one blank, so a piece that
// ends with ": " is followed by two blanks. Safe to call from any thread; lines never mix.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace activation {

// Makes the logger write to what standard error is now, through a duplicate of its own that
// later redirections of descriptor 2 do not touch. main calls it first, before any thread
// starts; without the call the first line logged takes the duplicate.
void logToStandardError();

// Writes one message (see above).
void logLine(std::string_view message);

// Joins the pieces with one blank in their natural text form and logs the result.
template <typename... Pieces>
void logPrint(const Pieces&... pieces) {
  std::ostringstream text;
  bool first = true;
  ((text << (first ? "" : " ") << pieces, first = false), ...);
  logLine(text.str());
}

// The local-time prefix for the instant `unixSeconds`, e.g. "2026/12/15 07:06:27 ".
std::string logPrefix(long long unixSeconds);

// Test seam: while an instance lives, log lines (without their time prefix and line end)
// go to `sink` instead of standard error. Instances do not nest.
class LogCapture {
 public:
  explicit LogCapture(std::function<void(std::string_view)> sink);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace activation
