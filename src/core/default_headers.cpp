/*
 * Builds the no-cache headers. Expires is the Unix epoch shown in the device's local time zone,
 * though it is always labelled GMT.
 */
#include "core/default_headers.h"

#include <cstdio>

namespace activation {

std::string unixEpochInLocalTime() {
  // Fixed English names, so the text does not depend on the locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t epoch = 0;
  struct tm local {};
  // Uses the process's current time zone, so the hour shifts with the zone.
  localtime_r(&epoch, &local);
  char text[40];
  // The zone letters are always "GMT", whatever zone produced the fields.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[local.tm_wday],
                local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour,
                local.tm_min, local.tm_sec);
  return text;
}

void setDefaultHeaders(HttpReply& reply) {
  reply.setHeader("Cache-Control", "no-cache, private, no-store, must-revalidate, max-age=0");
  reply.setHeader("Expires", unixEpochInLocalTime());
  reply.setHeader("Pragma", "no-cache");
  reply.setHeader("X-Accel-Expires", "0");
}

}  // namespace activation
