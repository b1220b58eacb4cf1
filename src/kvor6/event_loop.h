// The controller event loop: while the link is up, one thread reads every line the board
// sends on the connection of normal operation, forwards trigger events and tags to the
// pipeline service, stores device information, keeps the cached LED and illumination
// states, posts every reply in the last-reply slot, and reconnects when the line fails.
//
// At most one loop works the link: start() abandons the loop before it, which then does
// nothing further (it compares its generation after every read, wait and connection
// attempt). The EventLoop owns its threads; the destructor abandons and joins them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "kvor6/command_exchange.h"
#include "kvor6/device_info.h"
#include "kvor6/loop_generations.h"
#include "kvor6/pipeline_client.h"
#include "kvor6/serial_link.h"

namespace activation {

// The board's last reported LED and illumination states, written by the event loop only.
struct CachedStates {
  std::atomic<bool> gled1On{false};
  std::atomic<bool> gled1Af{false};
  std::atomic<bool> gled1Mi{false};
  std::atomic<bool> gledsOn{false};
  std::atomic<bool> gilm1On{false};
  std::atomic<bool> gilm2On{false};
  std::atomic<int64_t> gled1Intensity{0};
  std::atomic<int64_t> gledsIntensity{0};
  std::atomic<int64_t> gilm1Intensity{0};
  std::atomic<int64_t> gilm2Intensity{0};
};

// The part of a line after the first `delimiter`, blanks trimmed, with every control
// character of the line removed first; (empty, false) when there is no delimiter.
std::pair<std::string, bool> prepareStringFromKvor(std::string_view strReply,
                                                   std::string_view delimiter);
// The same for the part before the first `delimiter`.
std::pair<std::string, bool> getCommandFromKvor(std::string_view strReply,
                                                std::string_view delimiter);

class EventLoop {
 public:
  // Connects and configures the link for a loop and returns the reader of the new
  // connection; null when `token` was abandoned meanwhile.
  using Init = std::function<std::unique_ptr<LineReader>(const LoopToken& token)>;

  EventLoop(SerialLink& link, CommandExchange& exchange, PipelineClient& pipeline,
            DeviceInfoStore& deviceInfo);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The initialisation each loop runs first and after every read failure. Until one is set,
  // a loop connects with the link's retrying connection and reads the new connection.
  void setInit(Init init);
  // Started after every successful initialisation of a loop (the first one and those after
  // a read failure) when the board's firmware has the watchdog protocol. The starter stops
  // a watchdog that still runs before it starts the new one.
  void setWatchdogStarter(std::function<void()> start);

  // Abandons the running loop, if any, and starts a new one on a thread of its own.
  void start();
  // Abandons every loop for good and joins their threads; later starts run nothing.
  void stop();
  // Abandons the running loop, if any, without starting another.
  void abandon() { generations_.next(); }
  // Abandons the running loop, if any, and waits until every loop has ended. The caller
  // closes the link's connection first, so that a loop blocked in a read ends at once.
  // REQUIRES: not called on a loop's own thread.
  void abandonAndWait();
  // True while a loop that has not ended exists (also one still initialising).
  bool running() const;

  // Handles one line read at `when` (the loop's dispatch; public for tests).
  void dispatch(const std::string& line, std::chrono::system_clock::time_point when);

  CachedStates states;

 private:
  void runKvor6(LoopToken token, std::shared_ptr<std::atomic<bool>> done);
  std::unique_ptr<LineReader> initialise(const LoopToken& token);
  void postReply(const std::string& line, const std::string& value);
  void armWatchdog();
  // Joins every loop's thread. REQUIRES: the loops have been abandoned.
  void joinWorkers();

  SerialLink& link_;
  CommandExchange& exchange_;
  PipelineClient& pipeline_;
  DeviceInfoStore& deviceInfo_;
  LoopGenerations generations_;

  mutable std::mutex mutex_;
  Init init_;                       // GUARDED_BY(mutex_)
  std::function<void()> watchdog_;  // GUARDED_BY(mutex_)
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers_;  // GUARDED_BY(mutex_)
};

// The initialisation of a loop before the controller's lifecycle adds its configuration:
// connect with retries, then read the new connection.
std::unique_ptr<LineReader> connectAndRead(SerialLink& link, const LoopToken& token);

}  // namespace activation
