#include "lighting/sun_calculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace activation {
namespace {

using std::chrono::April;
using std::chrono::February;
using std::chrono::March;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::year;
using std::chrono::year_month_day;
using namespace std::chrono_literals;

// "HH:MM" as minutes since midnight, or -1 for "none" (no sunrise or sunset that day).
int parseClock(const std::string& text) {
  if (text == "none") return -1;
  int hours = 0, mins = 0;
  if (std::sscanf(text.c_str(), "%d:%d", &hours, &mins) != 2) return -2;
  return hours * 60 + mins;
}

// Minutes between two clock readings, the short way round midnight.
int clockDistance(int a, int b) {
  const int d = std::abs(a - b) % 1440;
  return std::min(d, 1440 - d);
}

// Reference times computed by an independent implementation of the same equations, kept in
// tests/data/sun-reference.csv; columns latitude,longitude,utc_offset_hours,date,sunrise,
// sunset with clock times HH:MM, "none" on polar days and nights.
TEST(SunCalculator, AgreesWithReferenceTimesWithinAMinute) {
  const std::string path = testing::sourceDir() + "/tests/data/sun-reference.csv";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot read " << path;
  std::string line;
  std::getline(in, line);  // header
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++rows;
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    int y = 0;
    unsigned m = 0, d = 0;
    ASSERT_TRUE(f.size() == 6 && std::sscanf(f[3].c_str(), "%d-%u-%u", &y, &m, &d) == 3) << line;
    const int sunrise = parseClock(f[4]), sunset = parseClock(f[5]);
    ASSERT_TRUE(sunrise >= -1 && sunset >= -1 && (sunrise == -1) == (sunset == -1)) << line;

    const Result<SunTimes> times =
        sunriseSunset(std::stod(f[0]), std::stod(f[1]), std::stod(f[2]),
                      year_month_day{year(y), std::chrono::month(m), std::chrono::day(d)});
    if (sunrise == -1) {
      EXPECT_FALSE(times.ok()) << line;
      continue;
    }
    ASSERT_TRUE(times.ok()) << line << ": " << times.error();
    EXPECT_LE(clockDistance(clockReading(times->sunrise).count(), sunrise), 1) << line;
    EXPECT_LE(clockDistance(clockReading(times->sunset).count(), sunset), 1) << line;
  }
  EXPECT_GT(rows, 0) << path << " has no rows";
}

// At the equator the day lasts 2 × 90.833° × 4 min/° = 726.7 min whatever the declination, centred
// on solar noon; on 20 March 2026 the equation of time is -7.6 min, so at longitude 0 noon is
// 12:07.6 UTC, sunrise 06:04.3 and sunset 18:10.9. A large offset moves an event to a
// neighbouring local day, and the value says so by leaving [0, 24 h).
TEST(SunCalculator, EquatorAtEquinoxWithLargeOffsets) {
  struct Case {
    double utcOffsetHours;
    double sunrise;  // minutes since local midnight
    double sunset;
  } cases[] = {
      {0, 364.3, 1090.9}, {14, 364.3 + 840, 1090.9 + 840}, {-12, 364.3 - 720, 1090.9 - 720}};
  for (const Case& c : cases) {
    const Result<SunTimes> times = sunriseSunset(0, 0, c.utcOffsetHours, 2026y / March / 20);
    ASSERT_TRUE(times.ok()) << times.error();
    EXPECT_NEAR(times->sunrise.count() / 60.0, c.sunrise, 1) << "offset " << c.utcOffsetHours;
    EXPECT_NEAR(times->sunset.count() / 60.0, c.sunset, 1) << "offset " << c.utcOffsetHours;
  }
}

TEST(SunCalculator, RejectsImpossibleSitesAndDates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double latitude;
    double longitude;
    double utcOffsetHours;
    year_month_day date;
  } cases[] = {{91, 0, 0, 2026y / April / 1},
               {0, 181, 0, 2026y / April / 1},
               {nan, 0, 0, 2026y / April / 1},
               {0, 0, nan, 2026y / April / 1},
               {0, 0, 0, 2026y / February / 29}};
  for (const Case& c : cases) {
    const Result<SunTimes> times = sunriseSunset(c.latitude, c.longitude, c.utcOffsetHours, c.date);
    EXPECT_FALSE(times.ok()) << c.latitude << " " << c.longitude << " " << c.utcOffsetHours;
    EXPECT_FALSE(times.error().empty());
  }
}

TEST(ClockReading, DropsSecondsAndDays) {
  struct Case {
    seconds sinceMidnight;
    minutes reading;
  } cases[] = {{seconds(0), minutes(0)},
               {seconds(7 * 3600 + 10 * 60 + 59), minutes(7 * 60 + 10)},
               {seconds(-30), minutes(23 * 60 + 59)},
               {seconds(-6 * 3600), minutes(18 * 60)},
               {seconds(24 * 3600 + 61), minutes(1)}};
  for (const Case& c : cases) {
    EXPECT_EQ(clockReading(c.sinceMidnight), c.reading) << c.sinceMidnight.count() << " s";
  }
}

}  // namespace
}  // namespace activation
