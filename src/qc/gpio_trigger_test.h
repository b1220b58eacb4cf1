// The GPIO trigger input test ("trigger_input"): while its page is loaded, line 216 of the
// kernel's sysfs GPIO interface is exported as an input and a poll task reads its level
// once a period; the page polls the last reading. The export, direction and unexport go
// through "bash -c" with fixed command lines built from the GPIO root (a constructor
// parameter, "/sys/class/gpio" on the device, so tests can point it at a directory of
// their own; it must hold no blank or shell character). The level is read with "cat".
//
// Threads: the load and the poll run as tasks owned by this object (joined by the
// destructor); at most one poll task works at a time. Handlers run on request threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/http.h"
#include "core/json.h"
#include "core/task_group.h"
#include "core/timings.h"

namespace activation {

struct TriggerInputTestStatus {
  bool Result = false;  // "result": the line's level was not 0 at the last reading
};

Json toJson(const TriggerInputTestStatus& status);

// The level of a GPIO value file's text ("1\n" is true, "0\n" false); none when the text
// without one trailing line feed is not a decimal integer.
std::optional<bool> parseGpioValue(const std::string& text);

class GpioTriggerTest {
 public:
  explicit GpioTriggerTest(const Timings& timings, std::string gpioRoot = "/sys/class/gpio");
  // Stops and joins the tasks (the line is not unexported).
  ~GpioTriggerTest();
  GpioTriggerTest(const GpioTriggerTest&) = delete;
  GpioTriggerTest& operator=(const GpioTriggerTest&) = delete;

  // "/trigger-input-test/load": starts the load as a task; the empty reply comes at once.
  void onTriggerInputLoad(const HttpRequest& request, HttpReply& reply);
  // "/trigger-input-test/poll-status": the last reading as JSON.
  void onTriggerInputPoll(const HttpRequest& request, HttpReply& reply);
  // "/trigger-input-test/unload": ends the poll and unexports the line.
  void onTriggerInputUnload(const HttpRequest& request, HttpReply& reply);

  // Exports the line, waits, sets its direction, and starts the poll task unless one runs.
  void triggerInputTestLoad(std::stop_token stop);
  void triggerInputTestUnload();

  TriggerInputTestStatus status() const { return TriggerInputTestStatus{result_.load()}; }
  bool started() const;
  // The poll tasks that have not ended yet.
  int pollTasks() const;

 private:
  void triggerInputTestPollStatus(std::stop_token stop, uint64_t generation);
  // Waits `period`; false when the wait was cut short by a stop.
  bool pause(std::stop_token stop, std::chrono::milliseconds period);

  const Timings timings_;
  const std::string gpioRoot_;
  std::atomic<bool> result_{false};
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;  // started_ changed
  bool started_ = false;              // GUARDED_BY(mutex_)
  uint64_t pollGeneration_ = 0;       // GUARDED_BY(mutex_): the poll task that may run
  int pollTasks_ = 0;                 // GUARDED_BY(mutex_): poll tasks not ended yet
  TaskGroup tasks_;                   // last: joined before the state goes
};

}  // namespace activation
