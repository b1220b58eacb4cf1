// The serial link to the controller board: finding the board among its device nodes and
// proving it answers (the version probe), the connection of normal operation with its flags,
// the reply reader, and the two ways down: an orderly stop and a reset through the board's
// script. Thread-safe: the flags are atomic, the connection of normal operation is replaced
// whole under a small lock; connectToSerial itself serialises nothing (callers stop normal
// operation before they open a connection of their own).
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/timings.h"
#include "kvor6/loop_generations.h"
#include "kvor6/serial_port.h"
#include "kvor6/stop_signal.h"

namespace activation {

// The version probe's reply header and pattern.
inline constexpr const char* kVersionHeader = "version";
inline constexpr const char* kVersionPattern = R"(^[0-9]+\.[0-9]+(\.[0-9]+)*$)";
// The lowest firmware version with the watchdog protocol.
inline constexpr const char* kWatchdogFirmware = "1.18.5";

class SerialLink;

// Reads one connection up to the first deciding line on a thread of its own and delivers
// exactly one text: the value behind `header` ("version: 1.18.5" gives "1.18.5"), a whole
// line matching `pattern`, or "" for any other first line, a silence of the whole limit, or
// a stop. The destructor stops and joins the thread; a delivery nobody waits for is dropped.
class ReplyReader {
 public:
  ReplyReader(SerialLink& link, std::shared_ptr<SerialPort> port, std::string header,
              std::string pattern);
  ~ReplyReader();
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  // Waits for the delivery.
  std::string result();

 private:
  void run(std::stop_token stop);

  SerialLink& link_;
  LineReader reader_;
  const std::string header_;
  const std::string pattern_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::promise<std::string> promise_;
  std::future<std::string> future_;
  std::jthread thread_;
};

class SerialLink {
 public:
  // Nodes tried are `devicePrefix` followed by 0 to 10; the reset script runs from the
  // working directory.
  SerialLink(std::string devicePrefix, const Timings& timings);

  // Finds the board: the open connection on success (the board answered the version probe,
  // runJwd set from its version), nullptr when no node gave a board. With `token`, an
  // abandoned loop opens no further node and writes nothing more.
  std::shared_ptr<SerialPort> connectToSerial(const LoopToken* token = nullptr);

  // Connects with retries, resetting the board after repeated failures, and stores each
  // attempt's connection as kvor6Serial. Returns true once connected; false when `token` was
  // abandoned (a connection made after that is closed and not stored).
  bool runConnectSerialLoop(const LoopToken& token);

  // Ends normal operation: runJwd false, the watchdog stopped (stopWatchdog), a wait of
  // `delay`, kvorEnabled and the reply reader's flag false, `serialForClose` closed.
  void stopKvor6(const std::shared_ptr<SerialPort>& serialForClose,
                 std::chrono::milliseconds delay);

  // Tells the running watchdog task, if any, to stop, and waits (at most the timings'
  // watchdogStopWait) until it has written its last line, so that a close that follows
  // cannot leave the board's watchdog enabled and unfed.
  void stopWatchdog();

  // Stops the link and runs the board's reset script, logging its output.
  void resetKvor6();

  std::shared_ptr<SerialPort> kvor6Serial() const;
  void setKvor6Serial(std::shared_ptr<SerialPort> port);

  // The watchdog's stop signal, raised (and forgotten) by the next stop. The watchdog
  // acknowledges it once it has written its last line.
  void setWatchdogQuit(std::shared_ptr<StopSignal> quit);
  bool hasWatchdogQuit() const;

  // The run flag of the most recently started reply reader.
  bool kvor6ReadRoutineEnabled() const;
  std::shared_ptr<std::atomic<bool>> startReadRoutine();

  const Timings& timings() const { return timings_; }
  const std::string& devicePrefix() const { return devicePrefix_; }

  // Counts the stops so far; lets a caller tell whether someone else stopped the link
  // while it waited.
  uint64_t stopEpoch() const { return stopEpoch_.load(); }

  std::atomic<bool> kvorEnabled{false};
  // A test holds a connection of its own to the board (trigger input test).
  std::atomic<bool> kvorTestEnabled{false};
  std::atomic<bool> runJwd{false};
  std::atomic<int> checkKvorFailCount{0};

 private:
  const std::string devicePrefix_;
  const Timings timings_;
  std::atomic<uint64_t> stopEpoch_{0};
  mutable std::mutex mutex_;
  std::shared_ptr<SerialPort> kvor6Serial_;                // GUARDED_BY(mutex_)
  std::shared_ptr<StopSignal> kvorWdQuit_;                 // GUARDED_BY(mutex_)
  std::shared_ptr<std::atomic<bool>> readRoutineRunning_;  // GUARDED_BY(mutex_)
};

}  // namespace activation
