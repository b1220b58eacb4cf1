// LED and trigger programming: turns a wanted lighting mode plus the configuration into the
// command exchanges that bring the board there, sending only what differs from the board's
// last reported state (LED1 settings are sent unconditionally until the board has once
// confirmed each with "ok"), and sets the mode of trigger input 1. Every run starts with a
// liveness check; the third failed check in a row resets the board and hands it to the
// recovery (normally: enable the link again). Runs may overlap (one task per schedule
// evaluation); shared values are atomic. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/pipeline_config.h"
#include "core/timings.h"
#include "kvor6/command_exchange.h"
#include "kvor6/event_loop.h"
#include "kvor6/serial_link.h"

namespace activation {

class LedProgrammer {
 public:
  LedProgrammer(SerialLink& link, CommandExchange& exchange, const CachedStates& states,
                const Timings& timings);

  // Brings normal operation back after a reset of the board; set by the owner.
  void setRecovery(std::function<void()> recover);

  // One programming run for `mode` ("on", "off", or another text treated as on) with the
  // configuration copy `pCfg` on `serialForMode`.
  void setLedMode(const std::string& mode, const PipelineConfig& pCfg,
                  const std::shared_ptr<SerialPort>& serialForMode);

  // Sends "set trigger1_mode <mode>" while normal operation or a test holds the board.
  void setTriggerMode(const std::string& mode, const std::shared_ptr<SerialPort>& serialForMode);

  std::atomic<bool> led1IntFirstRun{true};
  std::atomic<bool> led1FirstRun{true};
  std::atomic<bool> led1AfFirstRun{true};
  std::atomic<bool> led1MiFirstRun{true};

 private:
  bool livenessCheck(const std::shared_ptr<SerialPort>& serial);
  // Sends one LED1 setting when it differs from the board's state or is still unconfirmed.
  void sendLed1Setting(const std::shared_ptr<SerialPort>& serial, const std::string& command,
                       const std::string& value, bool differs, std::atomic<bool>& firstRun);

  SerialLink& link_;
  CommandExchange& exchange_;
  const CachedStates& states_;
  const Timings timings_;
  std::mutex mutex_;
  std::function<void()> recover_;  // GUARDED_BY(mutex_)
};

}  // namespace activation
