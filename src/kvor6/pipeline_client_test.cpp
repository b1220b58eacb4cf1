/*
 * Tests the timestamp format across zones and year ends, query escaping byte by byte, and the
 * client against a fake server that records requests and a listener that accepts connections but
 * never replies.
 */
#include "kvor6/pipeline_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include "support/fake_pipeline_server.h"
#include "support/log_lines.h"
#include "support/scoped_time_zone.h"
#include "support/silent_listener.h"

namespace activation {
namespace {

using testing::LogLines;
using testing::ScopedTimeZone;
using testing::SilentListener;

using namespace std::chrono;
using namespace std::chrono_literals;
using testing::FakePipelineServer;

TEST(PipelineTimestamp, LocalTimeWithMillisecondsAndOffset) {
  // 19:04:05.250 UTC is 21:04 in EET-2 and 14:04 in EST5. In IST-5:30 it crosses midnight into
  // July 1, at 00:34.
  const system_clock::time_point summer = sys_days(2025y / 6 / 30) + 19h + 4min + 5s + 250ms;
  // Seven milliseconds must print as .007, and two hours east moves the last second of 2024 into
  // 2025.
  const system_clock::time_point newYear = sys_days(2024y / 12 / 31) + 23h + 59min + 59s + 7ms;
  struct Case {
    const char* zone;
    system_clock::time_point when;
    std::string expected;
  } cases[] = {
      {"UTC0", summer, "2025-06-30T19:04:05.250+00:00"},
      {"EET-2", summer, "2025-06-30T21:04:05.250+02:00"},
      {"EST5", summer, "2025-06-30T14:04:05.250-05:00"},
      {"IST-5:30", summer, "2025-07-01T00:34:05.250+05:30"},
      {"UTC0", newYear, "2024-12-31T23:59:59.007+00:00"},
      {"EET-2", newYear, "2025-01-01T01:59:59.007+02:00"},
      {"UTC0", sys_days(2025y / 1 / 1), "2025-01-01T00:00:00.000+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    // Each case sets the process time zone for its own scope, so the localtime_r call inside
    // pipelineTimestamp uses that zone.
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(pipelineTimestamp(c.when), c.expected);
  }
}

TEST(QueryEscape, KeepsUnreservedBytesAndEscapesTheRest) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"A:B", "A%3AB"},
      {"2025-06-30T21:04:05.250+02:00", "2025-06-30T21%3A04%3A05.250%2B02%3A00"},
      {"#/?&=%+", "%23%2F%3F%26%3D%25%2B"},
      {std::string("\x01\x7f\n", 3), "%01%7F%0A"},
      {"\xc3\xa9", "%C3%A9"},
  };
  // Control bytes and bytes of 0x80 and above are escaped by their unsigned value, so a two-byte
  // sequence becomes two %XX groups.
  for (const Case& c : cases) {
    EXPECT_EQ(queryEscape(c.text), c.expected) << c.text;
  }
}

TEST(PipelineClient, RequestsCarryTheirQueryInOrder) {
  FakePipelineServer server;
  PipelineClient client(server.host(), Timings{});
  client.sendTrigger("2025-06-30T21:04:05.250+02:00");
  client.sendTag("a b/c", "2025-06-30T21:04:05.250-05:00");
  ASSERT_TRUE(server.waitForRequests(2, 10s));
  auto requests = server.requests();
  EXPECT_EQ(requests[0].path, "/api/v2/trigger");
  EXPECT_EQ(requests[0].query,
            "trigger_timestamp=2025-06-30T21%3A04%3A05.250%2B02%3A00&trigger_source=KVOR6");
  EXPECT_EQ(requests[1].path, "/api/v2/tag");
  EXPECT_EQ(requests[1].query,
            "trigger_timestamp=2025-06-30T21%3A04%3A05.250-05%3A00&trigger_source=KVOR6Tag"
            "&tag=a+b%2Fc");
  // The server decodes the query, so '+' and %2F come back as the blank and slash that were sent.
  EXPECT_EQ(requests[1].params["tag"], "a b/c");
}

// A pipeline that takes connections and never answers holds up neither the caller nor the
// order: the caller queues and returns, and beyond the queue requests are dropped and counted.
TEST(PipelineClient, APipelineThatNeverAnswersHoldsNobodyUp) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  LogLines log;
  Timings timings;
  // At 2 s per request, a blocking caller would spend 296 × 2 s, about ten minutes, in the loop
  // below.
  timings.pipelineRequest = 2s;  // each request would hold a blocking caller this long
  constexpr size_t kSent = kPipelineQueue + 40;
  {
    PipelineClient client(silent.host(), timings);
    for (size_t i = 0; i < kSent; ++i) client.sendTrigger("2025-06-30T21:04:05.250+02:00");
    // One request may already be with the sender; the queue holds kPipelineQueue more.
    EXPECT_GE(client.dropped(), kSent - kPipelineQueue - 1);
    EXPECT_LE(client.dropped(), kSent - kPipelineQueue);
  }  // what still waits is dropped, not sent for minutes
  EXPECT_FALSE(log.withPrefix("Pipeline queue full, request dropped (1 dropped so far)").empty());
  // Only the request the sender had already taken can time out and log; the destructor drops the
  // rest.
  EXPECT_LE(log.withPrefix("Failed to send trigger from KVOR6:").size(), 1u);
}

}  // namespace
}  // namespace activation
