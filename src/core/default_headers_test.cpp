/*
 * Tests that Expires follows the local time zone and that setDefaultHeaders replaces existing
 * headers.
 */
#include "core/default_headers.h"

#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"

namespace activation {
namespace {

using testing::ScopedTimeZone;

// Each zone is set only for the scope of its loop iteration.
TEST(DefaultHeaders, ExpiresIsTheEpochInLocalTimeWrittenAsGmt) {
  struct Case {
    const char* zone;
    const char* expires;
  } cases[] = {
      {"UTC0", "Thu, 01 Jan 1970 00:00:00 GMT"},
      {"EET-2", "Thu, 01 Jan 1970 02:00:00 GMT"},  // two hours east of UTC
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(unixEpochInLocalTime(), c.expires) << c.zone;
  }
}

TEST(DefaultHeaders, SetsTheFourHeadersReplacingEarlierValues) {
  ScopedTimeZone zone("UTC0");
  HttpReply reply;
  // A header set earlier must be replaced.
  reply.setHeader("Pragma", "old");
  setDefaultHeaders(reply);
  EXPECT_EQ(reply.header("Cache-Control"),
            "no-cache, private, no-store, must-revalidate, max-age=0");
  EXPECT_EQ(reply.header("Expires"), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(reply.header("Pragma"), "no-cache");
  EXPECT_EQ(reply.header("X-Accel-Expires"), "0");
  EXPECT_EQ(reply.headers().size(), 4u);
}

}  // namespace
}  // namespace activation
