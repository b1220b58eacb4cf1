// The controller link's lifecycle: bringing the link up or down after the product record
// (enableKvor6), the initialisation each event loop runs (initKvor6), the watchdog task and
// the illumination status poll. Owns the threads it starts (watchdogs; the status poll,
// started once per process); the destructor stops and joins them. enableKvor6 calls are
// serialised, so at most one event loop ever works the link. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/pipeline_config.h"
#include "core/json.h"
#include "core/task_group.h"
#include "core/timings.h"
#include "kvor6/command_exchange.h"
#include "kvor6/device_info.h"
#include "kvor6/event_loop.h"
#include "kvor6/serial_link.h"
#include "lighting/lighting.h"

namespace activation {

class ControllerLifecycle {
 public:
  using Clock = std::chrono::system_clock;

  struct Parts {
    SerialLink& link;
    CommandExchange& exchange;
    EventLoop& loop;
    DeviceInfoStore& deviceInfo;
    PipelineConfigStore& config;
    Lighting& lighting;
  };

  // `recordListsBoard` tells whether the product record's components list a controller
  // board (a "type" that reads "kvor6_card" in lower case).
  ControllerLifecycle(Parts parts, std::function<bool()> recordListsBoard, const Timings& timings,
                      std::function<Clock::time_point()> clock);
  ~ControllerLifecycle();
  ControllerLifecycle(const ControllerLifecycle&) = delete;
  ControllerLifecycle& operator=(const ControllerLifecycle&) = delete;

  // Up when the record lists a board (after a firmware query, with one new event loop),
  // down otherwise (as stopNormalOperation with the disable stop's pause).
  void enableKvor6();

  // Takes normal operation down for good until the next enableKvor6: the link stopped with
  // a pause of `delay`, every event loop ended (also one still initialising) and its
  // connection closed. Serialised with enableKvor6. Used through BoardHold.
  void stopNormalOperation(std::chrono::milliseconds delay);

  // Connects, lets the board settle, applies the trigger mode and the LED mode, starts the
  // status poll, and returns the reader of the new connection (null when abandoned).
  std::unique_ptr<LineReader> initKvor6(const LoopToken& token);

  // Starts a watchdog task that feeds the board's watchdog until the next stop of the link.
  void runKvorWdTicker();

  // Starts the illumination status poll, once per process.
  void runIlmStatusTicker();
  // One tick of the status poll at `now` (public for tests).
  void ilmStatusTick(Clock::time_point now);

  // The firmware version read by the last enableKvor6 ("" before the first one).
  std::string kvor6Firmware() const;

 private:
  void requestDeviceInfo();
  // REQUIRES: enableMutex_ held.
  void stopNormalOperationLocked(std::chrono::milliseconds delay);
  void watchdog(std::shared_ptr<StopSignal> quit);

  Parts parts_;
  const std::function<bool()> recordListsBoard_;
  const Timings timings_;
  const std::function<Clock::time_point()> clock_;

  std::mutex enableMutex_;  // one enableKvor6 at a time
  mutable std::mutex mutex_;
  std::string kvor6Firmware_;                  // GUARDED_BY(mutex_)
  bool statusPollStarted_ = false;             // GUARDED_BY(mutex_)
  std::shared_ptr<StopSignal> ilmStatusQuit_;  // raised by the destructor only
  TaskGroup watchdogs_;
  TaskGroup statusPoll_;
};

// Whether a component list marks a controller board.
bool listsControllerBoard(const std::vector<OrderedObject>& components);

}  // namespace activation
