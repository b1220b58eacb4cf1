#include "core/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace activation {
namespace {

TEST(DescriptorLimitTest, RaisesTheSoftLimitToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const size_t raised = raiseDescriptorLimit();
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(raised, after.rlim_cur == RLIM_INFINITY ? static_cast<size_t>(-1) : after.rlim_cur);
}

TEST(DescriptorLimitTest, ConnectionsGetWhatTheReserveLeaves) {
  struct Case {
    size_t limit, wanted, expected;
  } cases[] = {
      {1048576, 512, 512},                             // plenty: what was wanted
      {1024, 512, (1024 - kReservedDescriptors) / 2},  // a small default limit
      {kReservedDescriptors, 512, 1},                  // nothing beyond the reserve
      {0, 512, 1},                                     // the limit could not be read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connectionBudget(c.limit, c.wanted), c.expected) << c.limit;
  }
}

}  // namespace
}  // namespace activation
