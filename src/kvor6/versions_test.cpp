#include "kvor6/versions.h"

#include <gtest/gtest.h>

#include <string>

namespace activation {
namespace {

TEST(CompareVersions, ComparesPartByPartAsIntegers) {
  struct Case {
    std::string version1;
    std::string version2;
    int expected;
  } cases[] = {
      {"1.18.5", "1.18.5", 0},
      {"1.18", "1.18.5", -1},
      {"10.0", "9.99", 1},
      {"1.9", "1.18", -1},
      {"1.18.5.0", "1.18.5", 0},
      {"1.18.5-rc", "1.18.0", 0},  // a part that is not a number counts as 0
      {"1.18.5-rc", "1.18.1", -1},
      {"2", "1.99.99", 1},
      {"1..2", "1.0.2", 0},
      {"", "", 0},
      {"", "0.0", 0},
      {"", "0.1", -1},
      {"+2.-1", "2.0", -1},
      // Beyond the 64-bit range a part counts as the nearest limit.
      {"99999999999999999999", "9223372036854775807", 0},
      {"99999999999999999999.1", "9223372036854775807", 1},
      {"-99999999999999999999", "-9223372036854775808", 0},
      {"9223372036854775806", "99999999999999999999", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version1 + " vs " + c.version2);
    EXPECT_EQ(CompareVersions(c.version1, c.version2), c.expected);
    EXPECT_EQ(CompareVersions(c.version2, c.version1), -c.expected);
  }
}

}  // namespace
}  // namespace activation
