// The lighting and trigger settings: a set-config body as a browser posts it, and the same
// bytes as "pipeline-config.json" read at start-up. A decoded record's file form must read
// back to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/pipeline_config.h"
#include "fuzz_support.h"

using namespace activation;

namespace {

bool same(const PipelineConfig& a, const PipelineConfig& b) {
  return a.TriggerMode == b.TriggerMode && a.LedMode == b.LedMode && a.Latitude == b.Latitude &&
         a.Longitude == b.Longitude && a.SunriseOffset == b.SunriseOffset &&
         a.SunsetOffset == b.SunsetOffset && a.IlmIntensity == b.IlmIntensity &&
         a.LedIntensity == b.LedIntensity && a.Led1On == b.Led1On && a.Led1Af == b.Led1Af &&
         a.Led1Intensity == b.Led1Intensity && a.LedMi == b.LedMi &&
         a.IlmStatusEnabled == b.IlmStatusEnabled;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto [config, status] = decodePipelineConfig(text);
  Result<std::string> encoded = encodePipelineConfig(config);
  if (encoded.ok()) {
    auto [again, againStatus] = decodePipelineConfig(*encoded);
    fuzz::require(againStatus.ok(), "the settings' file form does not decode");
    fuzz::require(same(config, again), "the settings' file form reads back to other settings");
  }
  std::string path = fuzz::writeScratchFile("pipeline-config.json", text);
  (void)readStartupPipelineConfig(path);
  return 0;
}
