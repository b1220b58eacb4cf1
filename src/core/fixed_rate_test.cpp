#include "core/fixed_rate.h"

#include <gtest/gtest.h>

namespace activation {
namespace {

using namespace std::chrono_literals;

TEST(FixedRate, TicksStayOnTheGridWhateverTheWorkTakes) {
  const FixedRate::Clock::time_point start{};
  struct Case {
    std::chrono::milliseconds workEnds;  // when the first tick's work is done, from start
    std::chrono::milliseconds nextDue;
  } cases[] = {
      {20000ms, 40000ms},                      // no work at all
      {20001ms, 40000ms},                      // a short tick: not 20 s after the work
      {39999ms, 40000ms}, {40000ms, 60000ms},  // overran exactly one period: that tick is dropped
      {71000ms, 80000ms},                      // overran more: the next grid point
  };
  for (const Case& c : cases) {
    FixedRate rate(start, 20s);
    EXPECT_EQ(rate.due(), start + 20s);
    rate.advance(start + c.workEnds);
    EXPECT_EQ(rate.due(), start + c.nextDue) << c.workEnds.count();
  }
}

}  // namespace
}  // namespace activation
