// The device's temperature sensors: thermal zone n read with "cat" from
// "/sys/devices/virtual/thermal/thermal_zone<n>/temp" (thousandths of a degree Celsius).
// Tests put a fake "cat" first on PATH. Any thread.
#pragma once

namespace activation {

// One reading of `zone` in thousandths of a degree; 0 (after a log line) when "cat" cannot
// be run or its output is not a decimal integer.
float getTemperature(int zone);

}  // namespace activation
