/*
 * Loads the service configuration: reads the file, parses it as JSON and copies four keys into a
 * Config, returning the first read, parse or decode error instead.
 */
#include "config/config.h"

#include "core/files.h"
#include "core/json.h"

namespace activation {

Result<Config> readConfig(const std::string& path) {
  auto text = readFile(path);
  if (!text.ok()) return text.status();
  auto json = parseJson(*text);
  if (!json.ok()) return json.status();
  Config config;
  RecordReader reader(*json);
  reader.read("server", &config.Server);
  reader.read("timeout", &config.Timeout);
  reader.read("pipeline_host", &config.PipelineHost);
  reader.read("kvor6_device_prefix", &config.Kvor6DevicePrefix);
  if (!reader.status().ok()) return reader.status();
  return config;
}

}  // namespace activation
