// The day and night schedule: once a minute (and whenever the configuration is applied) it
// decides which lighting mode is wanted and starts one LED programming task for it. In
// "auto" mode the day runs from the computed sunrise plus the sunrise offset to the computed
// sunset minus the sunset offset, at the configured site; `isNight` records the last
// decision. The schedule owns its ticker thread and the programming tasks it starts; the
// destructor stops and joins them. Evaluations may run on any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/pipeline_config.h"
#include "core/task_group.h"
#include "core/timings.h"
#include "kvor6/serial_link.h"

namespace activation {

// Both ends inclusive; instants in minutes from the reference day's midnight (they may lie
// before or after that day). start > end is a window across midnight.
bool inTimeSpan(int64_t start, int64_t end, int64_t check);

class DayNightSchedule {
 public:
  using Clock = std::chrono::system_clock;
  // Runs one programming task with the mode, the configuration copy and the connection.
  using Program = std::function<void(const std::string& mode, const PipelineConfig& config,
                                     const std::shared_ptr<SerialPort>& serial)>;

  DayNightSchedule(PipelineConfigStore& config, SerialLink& link, Program program,
                   const Timings& timings, std::function<Clock::time_point()> clock);
  ~DayNightSchedule();
  DayNightSchedule(const DayNightSchedule&) = delete;
  DayNightSchedule& operator=(const DayNightSchedule&) = delete;

  // Evaluates at once, and starts the minute ticker the first time only.
  void runLedTicker();

  // One evaluation at `now`: starts a programming task for the wanted mode, or nothing when
  // the sunrise and sunset cannot be computed.
  void checkIfDayAndSetLeds(Clock::time_point now);

  std::atomic<bool> isNight{true};

 private:
  void startProgram(const std::string& mode, const PipelineConfig& config);
  void tick(std::stop_token stop);

  PipelineConfigStore& config_;
  SerialLink& link_;
  const Program program_;
  const Timings timings_;
  const std::function<Clock::time_point()> clock_;

  std::mutex mutex_;
  std::optional<std::jthread> ticker_;  // GUARDED_BY(mutex_)
  TaskGroup tasks_;                     // the programming tasks
};

}  // namespace activation
