// Lighting and trigger configuration applied to the board: the configuration in force
// (pConfig), the trigger mode and the LED schedule taken from it, and the set-config
// endpoint that replaces it. Owns the LED programming and the day and night schedule.
// Thread-safe; the set-config handler runs on its request's thread.
#pragma once

#include <string>

#include "config/pipeline_config.h"
#include "core/http.h"
#include "core/timings.h"
#include "lighting/day_night_schedule.h"
#include "lighting/led_programming.h"

namespace activation {

class Lighting {
 public:
  // `configPath` is "pipeline-config.json" in the working directory.
  Lighting(PipelineConfigStore& config, SerialLink& link, CommandExchange& exchange,
           const CachedStates& states, const Timings& timings, std::string configPath,
           std::function<DayNightSchedule::Clock::time_point()> clock);

  // An empty trigger mode becomes "disabled"; then the mode is sent.
  void setTriggerModeFromConfig();
  // An empty LED mode becomes "off"; then the schedule is evaluated (and its ticker started).
  void setLedModeFromConfig();

  // "/kvor6/set-config": the body replaces the configuration, which is stored and applied
  // (trigger mode, a pause, LED mode, a pause); the empty reply comes after both pauses.
  // A body that does not decode, or whose trigger mode is not one token, is logged and
  // changes nothing.
  void OnKvor6SetConfig(const HttpRequest& request, HttpReply& reply);

  LedProgrammer& programmer() { return programmer_; }
  DayNightSchedule& schedule() { return schedule_; }
  bool isNight() const { return schedule_.isNight.load(); }

 private:
  PipelineConfigStore& config_;
  SerialLink& link_;
  const Timings timings_;
  const std::string configPath_;
  LedProgrammer programmer_;
  DayNightSchedule schedule_;
};

}  // namespace activation
