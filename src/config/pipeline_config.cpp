/*
 * Moves the pipeline settings between JSON text, the settings file and a locked in-memory record.
 * Both decoding paths share decodeInto. The file reader runs it over a record preset by
 * withDefaults and falls back to bare defaults on any failure, while decodePipelineConfig runs it
 * over a zeroed record and hands back the reader's status. Encoding writes all thirteen fields,
 * and PipelineConfigStore guards one record with its mutex.
 */
#include "config/pipeline_config.h"

#include <optional>

#include "core/files.h"
#include "core/json.h"

namespace activation {
namespace {

// Reads an optional setting: absent (missing or null) leaves `out` untouched.
template <typename T>
void readOptional(RecordReader& reader, std::string_view key, T* out) {
  const Json* value = reader.member(key);
  // A missing key and an explicit null both leave the preset value, so a file can null a setting
  // and still get its default.
  if (value == nullptr || value->is_null()) return;
  reader.read(key, out);
}

// Six settings are read with plain read and seven through readOptional; any decode failure shows
// up only through the reader's status, which callers check afterwards.
void decodeInto(RecordReader& reader, PipelineConfig* config) {
  reader.read("trigger_mode", &config->TriggerMode);
  reader.read("led_mode", &config->LedMode);
  reader.read("latitude", &config->Latitude);
  reader.read("longitude", &config->Longitude);
  reader.read("sunrise_offset", &config->SunriseOffset);
  reader.read("sunset_offset", &config->SunsetOffset);
  readOptional(reader, "ilm_intensity", &config->IlmIntensity);
  readOptional(reader, "led_intensity", &config->LedIntensity);
  readOptional(reader, "led1_on", &config->Led1On);
  readOptional(reader, "led1_af", &config->Led1Af);
  readOptional(reader, "led1_intensity", &config->Led1Intensity);
  readOptional(reader, "led_mi", &config->LedMi);
  readOptional(reader, "ilm_status_enabled", &config->IlmStatusEnabled);
}

}  // namespace

// Only the seven optional fields are set; modes, coordinates and offsets pass through from base.
PipelineConfig withDefaults(PipelineConfig base) {
  base.IlmIntensity = 100;
  base.LedIntensity = 100;
  base.Led1On = true;
  base.Led1Af = false;
  base.Led1Intensity = 100;
  base.LedMi = true;
  base.IlmStatusEnabled = false;
  return base;
}

PipelineConfig readPipelineConfig(const std::string& path) {
  auto text = readFile(path);
  if (!text.ok()) return withDefaults(PipelineConfig{});
  auto json = parseJson(*text);
  if (!json.ok()) return withDefaults(PipelineConfig{});
  // The optional settings start from their defaults and are overwritten where present.
  PipelineConfig config = withDefaults(PipelineConfig{});
  RecordReader reader(*json);
  decodeInto(reader, &config);
  // A decode failure discards everything already read, so a half-valid file yields the same record
  // as a missing one.
  if (!reader.status().ok()) return withDefaults(PipelineConfig{});
  return config;
}

PipelineConfig readStartupPipelineConfig(const std::string& path) {
  PipelineConfig config = readPipelineConfig(path);
  // Only the start-up path replaces 0; readPipelineConfig alone keeps an LED 1 intensity of 0.
  if (config.Led1Intensity == 0) config.Led1Intensity = 100;
  return config;
}

std::pair<PipelineConfig, Status> decodePipelineConfig(std::string_view body) {
  PipelineConfig config;
  auto json = parseJson(body);
  // On a parse error the record is the zero-initialized one: empty modes, zero numbers, false
  // flags.
  if (!json.ok()) return {config, json.status()};
  RecordReader reader(*json);
  decodeInto(reader, &config);
  return {config, reader.status()};
}

Result<std::string> encodePipelineConfig(const PipelineConfig& config) {
  Json json = Json::object();
  json["trigger_mode"] = config.TriggerMode;
  json["led_mode"] = config.LedMode;
  json["latitude"] = config.Latitude;
  json["longitude"] = config.Longitude;
  json["sunrise_offset"] = config.SunriseOffset;
  json["sunset_offset"] = config.SunsetOffset;
  json["ilm_intensity"] = config.IlmIntensity;
  json["led_intensity"] = config.LedIntensity;
  json["led1_on"] = config.Led1On;
  json["led1_af"] = config.Led1Af;
  json["led1_intensity"] = config.Led1Intensity;
  json["led_mi"] = config.LedMi;
  json["ilm_status_enabled"] = config.IlmStatusEnabled;
  return encodeJson(json);
}

Status writePipelineConfig(const std::string& path, const PipelineConfig& config) {
  auto text = encodePipelineConfig(config);
  if (!text.ok()) return text.status();
  return writeFileAtomic(path, *text, 0666);
}

PipelineConfig PipelineConfigStore::get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

void PipelineConfigStore::set(const PipelineConfig& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_ = config;
}

std::string PipelineConfigStore::fillTriggerMode() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Writes the filled mode back under the lock so later get() calls see it too.
  if (config_.TriggerMode.empty()) config_.TriggerMode = "disabled";
  return config_.TriggerMode;
}

std::string PipelineConfigStore::fillLedMode() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (config_.LedMode.empty()) config_.LedMode = "off";
  return config_.LedMode;
}

}  // namespace activation
