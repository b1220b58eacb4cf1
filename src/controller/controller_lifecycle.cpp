/*
 * Brings the controller link up and down and runs the tasks around it. enableKvor6 and
 * stopNormalOperation share enableMutex_, so a start and a stop never overlap. Each event loop
 * calls initKvor6 to connect and configure the board, and that call starts the status poll on its
 * first run only. runKvorWdTicker starts one watchdog task per connection and hands the task's
 * StopSignal to the link. The destructor ends the poll and the watchdogs before it joins their
 * threads.
 */
#include "controller/controller_lifecycle.h"

#include <algorithm>
#include <charconv>

#include "core/fixed_rate.h"
#include "core/log.h"
#include "kvor6/one_shot_query.h"

namespace activation {
namespace {

// Each byte goes through unsigned char, because std::tolower on a negative char value is
// undefined.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// to_chars gives the shortest form that reads back to the same double: 6.5 becomes "6.5", not
// "6.500000".
std::string number(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

// Only a string "type" counts, compared in lower case. A numeric type, or "kvor6_card" under
// another key, does not match, and an empty list gives false.
bool listsControllerBoard(const std::vector<OrderedObject>& components) {
  return std::any_of(components.begin(), components.end(), [](const OrderedObject& component) {
    auto type = component.find("type");
    return type != component.end() && type->is_string() &&
           lower(type->get<std::string>()) == "kvor6_card";
  });
}

ControllerLifecycle::ControllerLifecycle(Parts parts, std::function<bool()> recordListsBoard,
                                         const Timings& timings,
                                         std::function<Clock::time_point()> clock)
    : parts_(parts),
      recordListsBoard_(std::move(recordListsBoard)),
      timings_(timings),
      clock_(std::move(clock)),
      ilmStatusQuit_(std::make_shared<StopSignal>()) {}

// The watchdog lambda ignores its stop_token and loops until its StopSignal is raised. Only this
// link stop ends it, so watchdogs_.stopAll must come after it.
ControllerLifecycle::~ControllerLifecycle() {
  ilmStatusQuit_->raise();
  statusPoll_.stopAll();
  // A watchdog ends with the next stop of the link.
  parts_.link.stopKvor6(nullptr, std::chrono::milliseconds(0));
  watchdogs_.stopAll();
}

void ControllerLifecycle::enableKvor6() {
  std::lock_guard<std::mutex> serialised(enableMutex_);
  logLine("enableKvor6 called");
  SerialLink& link = parts_.link;
  // With no board in the record this takes the down path. It calls the Locked variant, because
  // enableMutex_ is already held.
  if (!recordListsBoard_()) {
    stopNormalOperationLocked(timings_.disableStop);
    return;
  }
  // The running loop is abandoned before the stop, so it cannot reconnect after the stop. A new
  // loop then starts below.
  if (parts_.loop.running()) {
    parts_.loop.abandon();
    link.stopKvor6(link.kvor6Serial(), timings_.restartStop);
  }
  // The firmware is queried before kvorEnabled is set. When no board answers, the stored text
  // becomes "cannot connect to KVOR6".
  std::string firmware = getKvor6Firmware(link, true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    kvor6Firmware_ = firmware;
  }
  // Only the call that flips kvorEnabled from false to true starts a loop. If the flag is still
  // true here, no second loop is started.
  bool expected = false;
  if (link.kvorEnabled.compare_exchange_strong(expected, true)) parts_.loop.start();
}

void ControllerLifecycle::stopNormalOperation(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> serialised(enableMutex_);
  stopNormalOperationLocked(delay);
}

void ControllerLifecycle::stopNormalOperationLocked(std::chrono::milliseconds delay) {
  // A loop still initialising must not connect or configure the board after the stop:
  // abandon it, stop, wait until it has ended, and close what it may have connected.
  SerialLink& link = parts_.link;
  parts_.loop.abandon();
  link.stopKvor6(link.kvor6Serial(), delay);
  parts_.loop.abandonAndWait();
  // The connection is fetched again after the wait, so a port that the abandoned loop opened just
  // before it ended is also closed.
  if (auto serial = link.kvor6Serial()) serial->close();
}

// Each pause is token.sleepFor, which returns false once the loop is abandoned. A deactivation at
// any step then returns null before the next board command. The trigger mode is always sent before
// the LED mode.
std::unique_ptr<LineReader> ControllerLifecycle::initKvor6(const LoopToken& token) {
  logLine("initKvor6 called");
  SerialLink& link = parts_.link;
  if (!link.runConnectSerialLoop(token)) return nullptr;
  logLine("after runConnectSerialLoop");
  if (!token.sleepFor(timings_.initSettle)) return nullptr;
  parts_.lighting.setTriggerModeFromConfig();
  if (!token.sleepFor(timings_.configStepWait)) return nullptr;
  parts_.lighting.setLedModeFromConfig();
  if (!token.sleepFor(timings_.configStepWait)) return nullptr;
  runIlmStatusTicker();
  // This check catches an abandonment during the ticker start, so no reader is handed to an
  // abandoned loop.
  if (token.abandoned()) return nullptr;
  return std::make_unique<LineReader>(link.kvor6Serial());
}

void ControllerLifecycle::runKvorWdTicker() {
  // A watchdog left from before a reconnection hands over to the new one, which arms the
  // board's watchdog anew (the board may have been reset meanwhile).
  parts_.link.stopWatchdog();
  // Each watchdog gets its own signal, and the lambda shares ownership of it. An old watchdog's
  // signal stays valid after the link holds the new one.
  auto quit = std::make_shared<StopSignal>();
  parts_.link.setWatchdogQuit(quit);
  watchdogs_.spawn([this, quit](std::stop_token) { watchdog(quit); });
}

void ControllerLifecycle::watchdog(std::shared_ptr<StopSignal> quit) {
  SerialLink& link = parts_.link;
  // Writes the line directly, without waiting for a reply. It looks the connection up on every
  // write; with no connection it logs "no connection" through the failure message.
  auto writeRaw = [&link](const std::string& line, const char* failure) {
    std::shared_ptr<SerialPort> serial = link.kvor6Serial();
    Status written = serial ? serial->write(line + "\n") : Status::Error("no connection");
    if (!written.ok()) logPrint(failure, written.message());
  };
  // The stop waits for this acknowledgment before it closes the connection.
  struct Acknowledge {
    StopSignal& quit;
    ~Acknowledge() { quit.acknowledge(); }
  } acknowledge{*quit};
  // The sequence is timer, one period, enable, then "clear jwd" each period. With a period of 1 s
  // and a stop at 3.5 s, the board gets enable at 1 s, clears at 2 s and 3 s, and then "set
  // jwd_enable 0".
  parts_.exchange.sendCommand(link.kvor6Serial(), "set jwd_timer", "30000", "");
  // Stopped before the board's watchdog was enabled: nothing to enable or disable.
  if (quit->waitFor(timings_.watchdogPeriod)) return;
  writeRaw("set jwd_enable 1", "Failed to write to serial port (set jwd_enable 1):");
  for (;;) {
    if (quit->waitFor(timings_.watchdogPeriod)) {
      writeRaw("set jwd_enable 0", "Failed to write to serial port (set jwd_enable 0):");
      return;
    }
    writeRaw("clear jwd", "Failed to write to serial port (clear jwd):");
  }
}

void ControllerLifecycle::requestDeviceInfo() {
  logLine("send device info command called");
  parts_.exchange.sendCommand(parts_.link.kvor6Serial(), "send rs485", "DeviceInfo=?",
                              "send rs485 DeviceInfo=?");
}

void ControllerLifecycle::runIlmStatusTicker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is set under mutex_ before the spawn, so loops running initKvor6 at the same time
    // start only one poll.
    if (statusPollStarted_) return;
    statusPollStarted_ = true;
  }
  DeviceInfoStore& info = parts_.deviceInfo;
  if (parts_.config.get().IlmStatusEnabled && parts_.link.kvorEnabled.load()) {
    auto [read, content] = info.readDeviceInfoFile();
    // A readable file restores the status at once and sets deviceInfoFirstCheck to false. The poll
    // then allows 60 minutes instead of 5.
    if (read) {
      info.ilmStatus.store(true);
      info.deviceInfoFirstCheck.store(false);
      info.setLastDeviceInfo(content);
    }
    requestDeviceInfo();
  }
  // The schedule runs on the steady clock. Each tick gets clock_() instead, so tests can choose
  // the wall time that the elapsed minutes are measured against.
  statusPoll_.spawn([this, quit = ilmStatusQuit_](std::stop_token) {
    FixedRate rate(std::chrono::steady_clock::now(), timings_.ilmStatusPeriod);
    while (!quit->waitUntil(rate.due())) {
      ilmStatusTick(clock_());
      rate.advance(std::chrono::steady_clock::now());
    }
  });
}

void ControllerLifecycle::ilmStatusTick(Clock::time_point now) {
  if (!parts_.config.get().IlmStatusEnabled || !parts_.link.kvorEnabled.load()) return;
  DeviceInfoStore& info = parts_.deviceInfo;
  requestDeviceInfo();
  // deviceInfoReceived is set when the request is sent, not when an answer arrives.
  info.deviceInfoReceived.store(true);
  double minutes = std::chrono::duration<double>(now - info.lastDeviceInfoTime()).count() / 60;
  logLine("Difference for device info: " + number(minutes));
  // Example: with no information received yet the limit is 5. At 6 minutes in daytime the file is
  // deleted and the status becomes false. At night a readable file keeps the status true instead.
  double limit = info.deviceInfoFirstCheck.load() ? 5 : 60;
  if (minutes <= limit) return;
  if (parts_.lighting.isNight()) {
    auto [read, content] = info.readDeviceInfoFile();
    if (read) {
      info.ilmStatus.store(true);
      info.setLastDeviceInfo(content);
      return;
    }
  }
  info.deleteDeviceInfoFile();
  info.ilmStatus.store(false);
}

std::string ControllerLifecycle::kvor6Firmware() const {
  // The string is returned as a copy under mutex_, because enableKvor6 may replace it on another
  // thread.
  std::lock_guard<std::mutex> lock(mutex_);
  return kvor6Firmware_;
}

}  // namespace activation
