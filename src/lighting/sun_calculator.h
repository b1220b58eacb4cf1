// Sunrise and sunset from the NOAA solar equations: for a site, a UTC offset and a date, the
// local clock times at which the sun's upper edge crosses the horizon (zenith 90.833°), or an
// error where it does not cross that day. Pure functions of their arguments; any thread.
#pragma once

#include <chrono>

#include "core/status.h"

namespace activation {

// Times since local midnight (at the given UTC offset) at the start of the given date. The sun
// is computed for that date, so with a large offset an event may fall on a neighbouring local
// day: below zero for the day before, 24 h or more for the day after. Truncated, not rounded,
// to whole seconds, so that their clock minutes are the truncated minutes of the exact times.
struct SunTimes {
  std::chrono::seconds sunrise;
  std::chrono::seconds sunset;
};

// latitude and longitude in degrees, north and east positive; utcOffsetHours is the local
// clock's offset from UTC (5.5 east of Greenwich, negative west); date is a UTC calendar date.
// The sun's position is taken once, at 00:00 UTC of the date, which keeps the result within a
// minute of the exact crossing below about 72° of latitude. Fails on a polar day or polar
// night, on coordinates out of range and on a date that does not exist.
Result<SunTimes> sunriseSunset(double latitude, double longitude, double utcOffsetHours,
                               std::chrono::year_month_day date);

// The clock reading of a SunTimes value: hours and minutes since midnight in [00:00, 23:59],
// seconds dropped (floored, so 30 s before midnight reads 23:59 of the day before).
std::chrono::minutes clockReading(std::chrono::seconds sinceMidnight);

}  // namespace activation
