#include "lighting/lighting.h"

#include <thread>

#include "core/log.h"
#include "kvor6/line_text.h"

namespace activation {

Lighting::Lighting(PipelineConfigStore& config, SerialLink& link, CommandExchange& exchange,
                   const CachedStates& states, const Timings& timings, std::string configPath,
                   std::function<DayNightSchedule::Clock::time_point()> clock)
    : config_(config),
      link_(link),
      timings_(timings),
      configPath_(std::move(configPath)),
      programmer_(link, exchange, states, timings),
      schedule_(
          config, link,
          [this](const std::string& mode, const PipelineConfig& pCfg,
                 const std::shared_ptr<SerialPort>& serial) {
            programmer_.setLedMode(mode, pCfg, serial);
          },
          timings, std::move(clock)) {}

void Lighting::setTriggerModeFromConfig() {
  programmer_.setTriggerMode(config_.fillTriggerMode(), link_.kvor6Serial());
}

void Lighting::setLedModeFromConfig() {
  config_.fillLedMode();
  schedule_.runLedTicker();
}

void Lighting::OnKvor6SetConfig(const HttpRequest& request, HttpReply&) {
  auto [config, status] = decodePipelineConfig(request.body);
  // A body that does not decode (a plain GET has none) changes nothing: the settings in
  // force, the file and the board stay as they are.
  if (!status.ok()) {
    logLine("OnKvor6SetConfig failed");
    return;
  }
  // The trigger mode goes onto the board's command line, now and at every initialisation.
  if (!config.TriggerMode.empty() && !isBoardToken(config.TriggerMode)) {
    logLine(
        "OnKvor6SetConfig refused: the trigger mode must be one word of letters, digits, "
        "'_' or '-'");
    return;
  }
  config_.set(config);
  (void)writePipelineConfig(configPath_, config);
  setTriggerModeFromConfig();
  std::this_thread::sleep_for(timings_.configStepWait);
  setLedModeFromConfig();
  std::this_thread::sleep_for(timings_.configStepWait);
}

}  // namespace activation
