/*
 * Programs the board's lights for one wanted mode. setLedMode starts with livenessCheck, then
 * queries and sends the four LED1 settings, then queries the illumination and LED2 channels and
 * switches them. Every send is compared against CachedStates, after a pause of ledQueryWait that
 * follows each batch of queries. Each public flag forces its LED1 setting out until the board
 * answers that setting with "ok". Failed checks are counted in the link's checkKvorFailCount; from
 * the third on, the board is reset and the recovery is called.
 */
#include "lighting/led_programming.h"

#include <thread>

#include "core/log.h"
#include "kvor6/line_text.h"

namespace activation {
namespace {

// The board's flags are sent as "1" or "0".
std::string onOff(bool on) { return on ? "1" : "0"; }

}  // namespace

LedProgrammer::LedProgrammer(SerialLink& link, CommandExchange& exchange,
                             const CachedStates& states, const Timings& timings)
    : link_(link), exchange_(exchange), states_(states), timings_(timings) {}

// Guarded because livenessCheck may read the callback on another task's thread.
void LedProgrammer::setRecovery(std::function<void()> recover) {
  std::lock_guard<std::mutex> lock(mutex_);
  recover_ = std::move(recover);
}

bool LedProgrammer::livenessCheck(const std::shared_ptr<SerialPort>& serial) {
  // The epoch is read before the exchange, so a stop by someone else before the reset ends leaves
  // the epoch beyond epoch + 1.
  const uint64_t epoch = link_.stopEpoch();
  if (exchange_.sendCommandAndCompareResponseRegEx(serial, "get version", "", kVersionHeader,
                                                   kVersionHeader, kVersionPattern, true)) {
    // A success clears the count, so only failures in a row add up.
    link_.checkKvorFailCount.store(0);
    return true;
  }
  // fetch_add returns the old value, so count is this failure's number. The third failure gives 3
  // and resets; further failures without a success reset again.
  int count = link_.checkKvorFailCount.fetch_add(1) + 1;
  if (count < 3) return false;
  link_.resetKvor6();
  // The reset stops normal operation. Bring it back unless someone else stopped the link
  // meanwhile (a test or a firmware update that holds the board).
  if (link_.stopEpoch() != epoch + 1) return false;
  std::function<void()> recover;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The callback is copied under the lock and called outside it, so the lock is not held while
    // the recovery runs.
    recover = recover_;
  }
  if (recover) recover();
  return false;
}

void LedProgrammer::sendLed1Setting(const std::shared_ptr<SerialPort>& serial,
                                    const std::string& command, const std::string& value,
                                    bool differs, std::atomic<bool>& firstRun) {
  // A setting is skipped only when it matches the board's state and has been confirmed once.
  if (!differs && !firstRun.load()) return;
  const std::string line = command + " " + value;
  logLine(line);
  // firstRun clears only when the exchange succeeds, so a failed exchange keeps forcing the
  // setting on later runs.
  if (exchange_.sendCommandAndCompareResponse(serial, command, value, "", line, "ok") &&
      firstRun.load()) {
    firstRun.store(false);
  }
}

void LedProgrammer::setLedMode(const std::string& requested, const PipelineConfig& pCfg,
                               const std::shared_ptr<SerialPort>& serial) {
  logLine("setLedMode called: " + requested);
  // When the link is not enabled, the check is skipped and the run goes on to send only the LED1
  // queries.
  if (link_.kvorEnabled.load() && !livenessCheck(serial)) return;
  // An empty mode means "off"; any text other than "off" is treated as on.
  const std::string mode = requested.empty() ? "off" : requested;

  const struct {
    const char* name;
    std::atomic<bool>& firstRun;
  } queries[] = {{"led1", led1FirstRun},
                 {"led1_af", led1AfFirstRun},
                 {"led1_mi", led1MiFirstRun},
                 {"led1_int", led1IntFirstRun}};
  for (const auto& query : queries) {
    // Only confirmed settings are queried, because unconfirmed ones are sent whatever the cached
    // state says.
    if (!query.firstRun.load()) {
      exchange_.sendCommand(serial, std::string("get ") + query.name, "", query.name);
    }
  }
  std::this_thread::sleep_for(timings_.ledQueryWait);

  if (link_.kvorEnabled.load()) {
    sendLed1Setting(serial, "set led1_int", std::to_string(pCfg.Led1Intensity),
                    pCfg.Led1Intensity != states_.gled1Intensity.load(), led1IntFirstRun);
    sendLed1Setting(serial, "set led1", onOff(pCfg.Led1On), pCfg.Led1On != states_.gled1On.load(),
                    led1FirstRun);
    sendLed1Setting(serial, "set led1_af", onOff(pCfg.Led1Af),
                    pCfg.Led1Af != states_.gled1Af.load(), led1AfFirstRun);
    sendLed1Setting(serial, "set led1_mi", onOff(pCfg.LedMi), pCfg.LedMi != states_.gled1Mi.load(),
                    led1MiFirstRun);
  }
  // The link may have been disabled during the sends, so this is checked again before the channel
  // queries.
  if (!link_.kvorEnabled.load()) return;

  for (const char* name : {"ilm2", "ilm2_int", "ilm1", "ilm1_int", "led2", "led2_int"}) {
    exchange_.sendCommand(serial, std::string("get ") + name, "", name);
  }
  std::this_thread::sleep_for(timings_.ledQueryWait);

  // "off" only switches off the channels the cache shows as on, and leaves the intensities alone.
  if (mode == "off") {
    if (states_.gledsOn.load()) exchange_.sendCommand(serial, "set led2", "0", "");
    if (states_.gilm2On.load()) exchange_.sendCommand(serial, "set ilm2", "0", "");
    if (states_.gilm1On.load()) exchange_.sendCommand(serial, "set ilm1", "0", "");
    return;
  }
  if (!states_.gledsOn.load()) exchange_.sendCommand(serial, "set led2", "1", "");
  // Each channel shown as off is switched on, and its intensity is sent when it differs. Both
  // illumination channels take IlmIntensity, and LED2 takes LedIntensity.
  if (pCfg.LedIntensity != states_.gledsIntensity.load()) {
    exchange_.sendCommand(serial, "set led2_int", std::to_string(pCfg.LedIntensity), "");
  }
  if (!states_.gilm2On.load()) exchange_.sendCommand(serial, "set ilm2", "1", "");
  if (pCfg.IlmIntensity != states_.gilm2Intensity.load()) {
    exchange_.sendCommand(serial, "set ilm2_int", std::to_string(pCfg.IlmIntensity), "");
  }
  if (!states_.gilm1On.load()) exchange_.sendCommand(serial, "set ilm1", "1", "");
  if (pCfg.IlmIntensity != states_.gilm1Intensity.load()) {
    exchange_.sendCommand(serial, "set ilm1_int", std::to_string(pCfg.IlmIntensity), "");
  }
}

void LedProgrammer::setTriggerMode(const std::string& mode,
                                   const std::shared_ptr<SerialPort>& serialForMode) {
  logLine("setTriggerMode called: " + mode);
  if (!link_.kvorEnabled.load() && !link_.kvorTestEnabled.load()) return;
  // Any mode that is not one token is refused. An empty mode passes and is sent as "off".
  if (!mode.empty() && !isBoardToken(mode)) {
    logLine("trigger mode not sent: it must be one word of letters, digits, '_' or '-'");
    return;
  }
  exchange_.sendCommand(serialForMode, "set trigger1_mode", mode.empty() ? "off" : mode, "");
}

}  // namespace activation
