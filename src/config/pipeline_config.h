// The lighting and trigger settings ("pipeline-config.json"): the record in force (pConfig),
// reading it at start-up with defaults for what the file lacks, decoding a set-config body,
// and writing the file (thirteen keys in field order, the service's JSON form, replaced
// atomically). PipelineConfigStore hands out consistent copies; safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/status.h"

namespace activation {

struct PipelineConfig {
  std::string TriggerMode;        // "trigger_mode": "disabled", "rising", ...
  std::string LedMode;            // "led_mode": "auto", "off", anything else is on
  double Latitude = 0;            // "latitude"
  double Longitude = 0;           // "longitude"
  int64_t SunriseOffset = 0;      // "sunrise_offset", minutes
  int64_t SunsetOffset = 0;       // "sunset_offset", minutes
  int64_t IlmIntensity = 0;       // "ilm_intensity"
  int64_t LedIntensity = 0;       // "led_intensity"
  bool Led1On = false;            // "led1_on"
  bool Led1Af = false;            // "led1_af"
  int64_t Led1Intensity = 0;      // "led1_intensity"
  bool LedMi = false;             // "led_mi"
  bool IlmStatusEnabled = false;  // "ilm_status_enabled"
};

// The settings of a device whose file lacks them (or cannot be read): intensities 100,
// LED1 on, "led1_af" off, "led1_mi" on, the status poll off; modes, coordinates and offsets
// stay as `base` has them.
PipelineConfig withDefaults(PipelineConfig base);

// Reads `path`: the seven optional settings take their defaults where the file lacks them
// (a missing key and null alike); a file that cannot be read or decoded gives the defaults
// and nothing else from the file. Always succeeds.
PipelineConfig readPipelineConfig(const std::string& path);

// The configuration in force after start-up: the file read as above, with an LED 1 intensity
// of 0 replaced by 100.
PipelineConfig readStartupPipelineConfig(const std::string& path);

// Decodes a set-config body into a fresh record with no defaults. The status is the decoding
// error; the record then holds what was decoded (nothing for a body that is not JSON).
std::pair<PipelineConfig, Status> decodePipelineConfig(std::string_view body);

// The file's text: all thirteen keys in field order.
Result<std::string> encodePipelineConfig(const PipelineConfig& config);
Status writePipelineConfig(const std::string& path, const PipelineConfig& config);

// pConfig: replaced as one unit, read as one consistent copy.
class PipelineConfigStore {
 public:
  PipelineConfig get() const;
  void set(const PipelineConfig& config);
  // Makes an empty trigger mode "disabled" and returns the mode in force.
  std::string fillTriggerMode();
  // Makes an empty LED mode "off" and returns the mode in force.
  std::string fillLedMode();

 private:
  mutable std::mutex mutex_;
  PipelineConfig config_;  // GUARDED_BY(mutex_)
};

}  // namespace activation
