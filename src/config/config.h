// The service configuration "config.json": written once at start-up, read without a lock
// afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

namespace activation {

struct Config {
  std::string Server;   // "server": base address of the manufacturing server, ends with "/"
  int64_t Timeout = 0;  // "timeout": seconds for each camera query; 0 or less: no limit
  // "pipeline_host": host or host:port of the local pipeline service.
  std::string PipelineHost = "127.0.0.1";
  // "kvor6_device_prefix": the controller's device nodes are this prefix plus 0 to 10.
  std::string Kvor6DevicePrefix = "/dev/ttyACM";
};

// Reads and decodes `path`; missing keys keep their defaults, other keys are ignored. The
// error is the open or decoding failure.
Result<Config> readConfig(const std::string& path);

}  // namespace activation
