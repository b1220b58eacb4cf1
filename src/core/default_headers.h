// The no-cache headers of every page: a page handler calls setDefaultHeaders before it
// writes anything. Any thread.
#pragma once

#include <ctime>
#include <string>

#include "core/http.h"

namespace activation {

// Sets (replacing earlier values) Cache-Control, Expires, Pragma and X-Accel-Expires.
void setDefaultHeaders(HttpReply& reply);

// The Expires value: the instant 0 of Unix time in the device's local zone, in RFC 1123
// form with the zone letters GMT ("Thu, 01 Jan 1970 00:00:00 GMT" on a device in UTC).
std::string unixEpochInLocalTime();

}  // namespace activation
