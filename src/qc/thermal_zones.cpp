/*
 * Reads one thermal zone's temperature by running "cat" on that zone's sysfs "temp" file and
 * parsing the output as a whole decimal integer. A failure to start or run the command, or output
 * that does not parse, is logged, and the function returns 0.
 */
#include "qc/thermal_zones.h"

#include <charconv>
#include <string>

#include "core/log.h"
#include "core/process.h"

namespace activation {

float getTemperature(int zone) {
  auto result = runProcess(ProcessSpec{
      "cat", {"/sys/devices/virtual/thermal/thermal_zone" + std::to_string(zone) + "/temp"}, ""});
  Status ran = result.ok() ? exitError(*result) : result.status();
  if (!ran.ok()) {
    logLine("Failed to start cmd: " + ran.message() + ", " + (result.ok() ? result->out : ""));
    return 0;
  }
  std::string text = result->out;
  // One trailing newline is dropped so that "45000\n" parses as 45000; a second newline or any
  // space still fails the full-length check below.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  long long value = 0;
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
    logPrint("Failed to get temperatures:", "not a decimal integer: \"" + text + "\"");
    return 0;
  }
  return static_cast<float>(value);
}

}  // namespace activation
