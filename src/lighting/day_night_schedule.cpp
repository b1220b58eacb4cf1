/*
 * Decides which lighting mode is wanted and hands it to a programming task. runLedTicker evaluates
 * at once and starts a jthread that evaluates again at each FixedRate deadline, but only while the
 * link is enabled. checkIfDayAndSetLeds passes any fixed mode straight on; in "auto" mode it
 * compares the local minute of the day with the corrected sunrise and sunset. mutex_ only guards
 * the ticker slot, and isNight is atomic.
 */
#include "lighting/day_night_schedule.h"

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <ctime>

#include "core/fixed_rate.h"
#include "core/log.h"
#include "lighting/sun_calculator.h"

namespace activation {
namespace {

// Gives the shortest text that reads back as the same double, e.g. 1.0 gives "1". It is used only
// for log lines.
std::string number(double value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// "HH:MM:00" of an instant given in minutes from the reference midnight.
std::string clockText(int64_t minutes) {
  // The second modulo folds negative instants into 0..1439, because % keeps the sign of the left
  // operand: -30 gives 1410 (23:30) and 1500 gives 60 (01:00).
  int64_t inDay = ((minutes % 1440) + 1440) % 1440;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:00", static_cast<long long>(inDay / 60),
                static_cast<long long>(inDay % 60));
  return text;
}

}  // namespace

// Instants are not folded into one day. So -30..1000 contains 0, but 600..1500 does not contain
// 50. For start 1300 and end 200, both 1350 and 100 are inside.
bool inTimeSpan(int64_t start, int64_t end, int64_t check) {
  if (start < end) return check >= start && check <= end;
  if (start == end) return check == start;
  return check >= start || check <= end;
}

DayNightSchedule::DayNightSchedule(PipelineConfigStore& config, SerialLink& link, Program program,
                                   const Timings& timings, std::function<Clock::time_point()> clock)
    : config_(config),
      link_(link),
      program_(std::move(program)),
      timings_(timings),
      clock_(std::move(clock)) {}

// The ticker is moved out under the lock and joined outside it. The tasks are stopped only after
// the ticker has been joined, so no evaluation can spawn a task after stopAll.
DayNightSchedule::~DayNightSchedule() {
  std::optional<std::jthread> ticker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticker.swap(ticker_);
  }
  ticker.reset();  // requests stop and joins
  tasks_.stopAll();
}

// ticker_ stays engaged until destruction, so every call evaluates but only the first creates the
// thread.
void DayNightSchedule::runLedTicker() {
  checkIfDayAndSetLeds(clock_());
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ticker_) ticker_.emplace([this](std::stop_token stop) { tick(stop); });
}

// The predicate is never true, so wait_until returns only at the deadline or on a stop request.
// The stop_token overload wakes the wait as soon as a stop is requested.
void DayNightSchedule::tick(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  FixedRate rate(std::chrono::steady_clock::now(), timings_.ledTick);
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex);
    if (wake.wait_until(lock, stop, rate.due(), [] { return false; }) || stop.stop_requested()) {
      return;
    }
    lock.unlock();
    if (link_.kvorEnabled.load()) checkIfDayAndSetLeds(clock_());
    rate.advance(std::chrono::steady_clock::now());
  }
}

// The task gets copies of the mode and configuration and the serial port current at spawn time. It
// runs on its own and may overlap earlier tasks.
void DayNightSchedule::startProgram(const std::string& mode, const PipelineConfig& config) {
  std::shared_ptr<SerialPort> serial = link_.kvor6Serial();
  tasks_.spawn([this, mode, config, serial](std::stop_token) { program_(mode, config, serial); });
}

void DayNightSchedule::checkIfDayAndSetLeds(Clock::time_point now) {
  const PipelineConfig config = config_.get();
  logLine("checkIfDayAndSetLeds, LedMode: " + config.LedMode);
  if (config.LedMode != "auto") {
    isNight.store(false);
    startProgram(config.LedMode, config);
    return;
  }
  // tm_gmtoff is in seconds and includes daylight saving. For example, 3600 becomes an offset of
  // 1.0 hours.
  time_t seconds = Clock::to_time_t(now);
  struct tm local {};
  localtime_r(&seconds, &local);
  const double offset = static_cast<double>(local.tm_gmtoff) / 60 / 60;
  for (const std::string& line :
       {std::string("offset is"), number(offset), std::string("latitude is"),
        number(config.Latitude), std::string("longitude is"), number(config.Longitude)}) {
    logLine(line);
  }
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(now)};
  auto sun = sunriseSunset(config.Latitude, config.Longitude, offset, date);
  if (!sun.ok()) {
    logLine("runLedTicker failed when check sunrise/sunset");
    logLine(sun.error());
    return;
  }
  // Both the local time and the sun times (through clockReading) are minutes of the day, e.g.
  // 20:00 gives 1200.
  const int64_t nowMinutes = local.tm_hour * 60 + local.tm_min;
  const int64_t sunrise = clockReading(sun->sunrise).count();
  const int64_t sunset = clockReading(sun->sunset).count();
  logLine("Now: " + clockText(nowMinutes));
  logLine("Sunrise: " + clockText(sunrise));
  logLine("Sunset: " + clockText(sunset));
  // A positive SunriseOffset makes the day start later, and a positive SunsetOffset makes it end
  // earlier. Large offsets can make start greater than end, which inTimeSpan reads as a day across
  // midnight.
  const int64_t start = sunrise + config.SunriseOffset;
  const int64_t end = sunset - config.SunsetOffset;
  logLine("Sunrise after correction: " + clockText(start));
  logLine("Sunset after correction: " + clockText(end));
  // Daytime means lights "off" and isNight false.
  if (inTimeSpan(start, end, nowMinutes)) {
    isNight.store(false);
    startProgram("off", config);
  } else {
    isNight.store(true);
    startProgram("on", config);
  }
}

}  // namespace activation
