/*
 * Computes local clock times of sunrise and sunset for a site and date. sunriseSunset turns the
 * date into a Julian day and gets the sun's declination and equation of time from solarPosition.
 * It then solves for the hour angle at which the sun's centre reaches kSunriseZenith; the two
 * events lie that far on either side of local solar noon. Results are seconds from the local
 * midnight of the date and may fall outside one day, which clockReading folds into a minute of the
 * day.
 */
#include "lighting/sun_calculator.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace activation {
namespace {

// Adding the day count of sys_days to this gives the Julian day at UTC midnight of the date.
constexpr double kJulianDayOfUnixEpoch = 2440587.5;
constexpr double kJulianDayOfJ2000 = 2451545.0;
// 90° plus the sun's apparent radius and the mean refraction at the horizon.
constexpr double kSunriseZenith = 90.833;

double radians(double angle) { return angle * std::numbers::pi / 180.0; }
double degrees(double angle) { return angle * 180.0 / std::numbers::pi; }

struct SolarPosition {
  double declination;     // degrees
  double equationOfTime;  // minutes, apparent minus mean solar time
};

// t: Julian centuries since J2000.0.
SolarPosition solarPosition(double t) {
  // Only the mean longitude is reduced with fmod; the other angles go straight into sin and cos.
  const double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
  const double meanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
  const double eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
  const double m = radians(meanAnomaly);
  const double center = std::sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) +
                        std::sin(2 * m) * (0.019993 - 0.000101 * t) + std::sin(3 * m) * 0.000289;
  const double node = radians(125.04 - 1934.136 * t);
  const double apparentLongitude = meanLongitude + center - 0.00569 - 0.00478 * std::sin(node);
  const double meanObliquity =
      23.0 + (26.0 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
  const double obliquity = radians(meanObliquity + 0.00256 * std::cos(node));

  const double l0 = radians(meanLongitude);
  const double e = eccentricity;
  // y is the squared tangent of half the obliquity. The series gives radians; degrees() and the
  // factor 4 turn them into minutes.
  const double y = std::pow(std::tan(obliquity / 2), 2);
  const double equationOfTime =
      4 * degrees(y * std::sin(2 * l0) - 2 * e * std::sin(m) +
                  4 * e * y * std::sin(m) * std::cos(2 * l0) - 0.5 * y * y * std::sin(4 * l0) -
                  1.25 * e * e * std::sin(2 * m));
  return {degrees(std::asin(std::sin(obliquity) * std::sin(radians(apparentLongitude)))),
          equationOfTime};
}

// Floors to the second, e.g. 475.99 minutes gives 28559 s. Negative values round toward minus
// infinity.
std::chrono::seconds fromMinutes(double minutes) {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::duration<double>(minutes * 60));
}

std::string placeAndDate(double latitude, std::chrono::year_month_day date) {
  char text[64];
  std::snprintf(text, sizeof text, "at latitude %g on %04d-%02u-%02u", latitude,
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

}  // namespace

Result<SunTimes> sunriseSunset(double latitude, double longitude, double utcOffsetHours,
                               std::chrono::year_month_day date) {
  // The negated comparisons also turn NaN away.
  if (!(std::fabs(latitude) <= 90) || !(std::fabs(longitude) <= 180) ||
      !std::isfinite(utcOffsetHours) || !date.ok()) {
    return Status::Error(
        "sunrise and sunset need a latitude within ±90°, a longitude within "
        "±180°, a finite UTC offset and a real date; got latitude " +
        std::to_string(latitude) + ", longitude " + std::to_string(longitude) + ", UTC offset " +
        std::to_string(utcOffsetHours));
  }
  // sys_days holds whole days, so the time of day plays no part in the sun's position.
  const double julianDay =
      std::chrono::sys_days(date).time_since_epoch().count() + kJulianDayOfUnixEpoch;
  const SolarPosition sun = solarPosition((julianDay - kJulianDayOfJ2000) / 36525.0);

  const double phi = radians(latitude);
  const double delta = radians(sun.declination);
  // This is the cosine of the hour angle at which the sun's centre crosses kSunriseZenith. Outside
  // -1..1, no crossing happens that day.
  const double cosHourAngle =
      std::cos(radians(kSunriseZenith)) / (std::cos(phi) * std::cos(delta)) -
      std::tan(phi) * std::tan(delta);
  if (cosHourAngle > 1) {
    return Status::Error("no sunrise " + placeAndDate(latitude, date) +
                         ": the sun stays below the horizon all day");
  }
  if (cosHourAngle < -1) {
    return Status::Error("no sunset " + placeAndDate(latitude, date) +
                         ": the sun stays above the horizon all day");
  }
  // In minutes of the day: the earth turns 1° in 4 minutes.
  const double hourAngle = degrees(std::acos(cosHourAngle));
  // Solar noon in local minutes is 720, minus 4 per degree east, minus the equation of time, plus
  // the zone offset. For example, longitude 15, offset 1 and an equation of 0 give 720 - 60 + 60 =
  // 720.
  const double noon = 720 - 4 * longitude - sun.equationOfTime + 60 * utcOffsetHours;
  // Sunrise and sunset lie symmetrically about noon; an hour angle of 60° puts them 240 minutes
  // before and after it.
  return SunTimes{fromMinutes(noon - 4 * hourAngle), fromMinutes(noon + 4 * hourAngle)};
}

std::chrono::minutes clockReading(std::chrono::seconds sinceMidnight) {
  using std::chrono::minutes;
  const minutes day = std::chrono::hours(24);
  // Floors to the minute, then uses a modulo that stays non-negative. -30 s gives -1 min, -1 %
  // 1440 is -1, and adding 1440 then taking % 1440 gives 1439 (23:59). 25 h gives 60 (01:00).
  return (std::chrono::floor<minutes>(sinceMidnight) % day + day) % day;
}

}  // namespace activation
