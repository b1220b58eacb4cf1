#include "core/default_headers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace activation {
namespace {

// Sets TZ for the test's duration.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) old_ = old;
    hadOld_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

TEST(DefaultHeaders, ExpiresIsTheEpochInLocalTimeWrittenAsGmt) {
  struct Case {
    const char* zone;
    const char* expires;
  } cases[] = {
      {"UTC0", "Thu, 01 Jan 1970 00:00:00 GMT"},
      {"EET-2", "Thu, 01 Jan 1970 02:00:00 GMT"},  // two hours east of UTC
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    EXPECT_EQ(unixEpochInLocalTime(), c.expires) << c.zone;
  }
}

TEST(DefaultHeaders, SetsTheFourHeadersReplacingEarlierValues) {
  ZoneScope zone("UTC0");
  HttpReply reply;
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
