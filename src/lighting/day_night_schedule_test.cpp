/*
 * Tests the window check and the schedule's decisions. The fixture fixes the zone at one hour east
 * of UTC and scales the timings down a thousandfold. Its Program only records the mode it is
 * handed, and its clock is fixed at noon. Each evaluation destroys the schedule to join the task
 * it spawned, reads the recorded mode and builds a fresh schedule, so every case starts without
 * tasks or a ticker.
 */
#include "lighting/day_night_schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "core/log.h"
#include "support/scoped_time_zone.h"

namespace activation {
namespace {

// Covers both inclusive ends, a one-minute window, windows across midnight, and instants outside
// 0..1439 that are not folded.
TEST(InTimeSpan, BothEndsInclusiveAndAcrossMidnight) {
  struct Case {
    int64_t start, end, check;
    bool inside;
  } cases[] = {
      {430, 1190, 430, true},   {430, 1190, 1190, true}, {430, 1190, 429, false},
      {430, 1190, 1191, false}, {430, 1190, 800, true},  {600, 600, 600, true},
      {600, 600, 601, false},   {1300, 200, 1350, true}, {1300, 200, 100, true},
      {1300, 200, 800, false},  {1300, 200, 1300, true}, {1300, 200, 200, true},
      {-30, 1000, 0, true},     {600, 1500, 50, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inTimeSpan(c.start, c.end, c.check), c.inside)
        << c.start << " " << c.end << " " << c.check;
  }
}

// Runs the schedule in a fixed zone one hour east of UTC, recording the programming tasks.
class ScheduleTest : public ::testing::Test {
 protected:
  // The schedule is reset before the other members go, so its tasks, which lock mutex_ and append
  // to modes_, finish first.
  ~ScheduleTest() override { schedule_.reset(); }

  // 2026-01-15 at hh:mm local time (UTC+1): at this site the sun rises at 07:55 and sets
  // at 16:27.
  static DayNightSchedule::Clock::time_point at(int hour, int minute) {
    using namespace std::chrono;
    // sys_days counts in UTC, so one hour is taken off: at(12, 0) is 11:00 UTC, which is 12:00 in
    // the fixture's zone.
    return sys_days{year{2026} / January / 15} + hours(hour - 1) + minutes(minute);
  }

  void configure(const std::string& mode, int64_t sunriseOffset = 0, int64_t sunsetOffset = 0,
                 double latitude = 50.0755, double longitude = 14.4378) {
    // The values start from the defaults, so fields not set here keep them.
    PipelineConfig c = withDefaults(PipelineConfig{});
    c.LedMode = mode;
    c.Latitude = latitude;
    c.Longitude = longitude;
    c.SunriseOffset = sunriseOffset;
    c.SunsetOffset = sunsetOffset;
    config_.set(c);
  }

  // The mode of the programming task one evaluation starts ("" when none), and isNight
  // afterwards.
  std::pair<std::string, bool> evaluateWithNight(DayNightSchedule::Clock::time_point now) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      modes_.clear();
    }
    // isNight is read before the reset, because the next schedule starts from the member's initial
    // true.
    schedule_->checkIfDayAndSetLeds(now);
    bool night = schedule_->isNight.load();
    // Destruction joins the spawned task, so modes_ is complete when read. One evaluation must
    // record at most one mode.
    schedule_.reset();  // joins the task
    std::string mode;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      mode = modes_.empty() ? "" : modes_.front();
      EXPECT_LE(modes_.size(), 1u);
    }
    schedule_ = make();
    return {mode, night};
  }
  std::string evaluate(DayNightSchedule::Clock::time_point now) {
    return evaluateWithNight(now).first;
  }

  std::unique_ptr<DayNightSchedule> make() {
    return std::make_unique<DayNightSchedule>(
        config_, link_,
        [this](const std::string& mode, const PipelineConfig&, const std::shared_ptr<SerialPort>&) {
          std::lock_guard<std::mutex> lock(mutex_);
          modes_.push_back(mode);
        },
        timings_, [] { return at(12, 0); });
  }

  // This is a POSIX zone text: one hour east of UTC, with no daylight saving.
  testing::ScopedTimeZone zone_{"CET-1"};
  Timings timings_ = Timings{}.scaled(0.001);
  PipelineConfigStore config_;
  SerialLink link_{"/nonexistent/ttyACM", timings_};
  std::mutex mutex_;
  std::vector<std::string> modes_;
  std::unique_ptr<DayNightSchedule> schedule_ = make();
};

// Every mode other than "auto", empty and unknown ones included, is passed on unchanged and clears
// isNight, which is stored as true first to show the change.
TEST_F(ScheduleTest, FixedModesAreHandedOnAsTheyStand) {
  for (const char* mode : {"on", "off", "", "blink"}) {
    configure(mode);
    schedule_->isNight.store(true);
    auto [handed, night] = evaluateWithNight(at(23, 0));
    EXPECT_EQ(handed, mode);
    EXPECT_FALSE(night) << mode;
  }
}

// Sunrise 07:55 is 475 minutes and sunset 16:27 is 987. An offset of 15 moves the start to 490
// (08:10), and 27 moves the end to 960 (16:00). With 600 on both, the start becomes 1075 and the
// end 387, so 23:00 (1380) and 03:00 (180) are day and noon (720) is night.
TEST_F(ScheduleTest, AutoFollowsTheSunWithInclusiveEnds) {
  struct Case {
    int hour, minute;
    int64_t sunriseOffset, sunsetOffset;
    const char* mode;
  } cases[] = {
      {12, 0, 0, 0, "off"},
      {20, 0, 0, 0, "on"},
      {7, 55, 0, 0, "off"},
      {7, 54, 0, 0, "on"},
      {16, 27, 0, 0, "off"},
      {16, 28, 0, 0, "on"},
      {8, 10, 15, 0, "off"},
      {8, 9, 15, 0, "on"},
      {16, 0, 0, 27, "off"},
      {16, 1, 0, 27, "on"},
      // Offsets so large that the corrected sunrise lies after the corrected sunset: day is
      // from the corrected sunrise to midnight and from midnight to the corrected sunset.
      {23, 0, 600, 600, "off"},
      {3, 0, 600, 600, "off"},
      {12, 0, 600, 600, "on"},
  };
  for (const Case& c : cases) {
    configure("auto", c.sunriseOffset, c.sunsetOffset);
    EXPECT_EQ(evaluate(at(c.hour, c.minute)), c.mode)
        << c.hour << ":" << c.minute << " offsets " << c.sunriseOffset << "/" << c.sunsetOffset;
  }
}

// Night at 20:00 and then day at noon shows that isNight follows each decision.
TEST_F(ScheduleTest, IsNightRecordsTheLastAutoDecision) {
  configure("auto");
  EXPECT_TRUE(evaluateWithNight(at(20, 0)).second);
  EXPECT_FALSE(evaluateWithNight(at(12, 0)).second);
}

// No sunrise can be computed here, so no task is spawned and the false stored beforehand remains.
// The failure line is second to last because the calculator's message follows it.
TEST_F(ScheduleTest, CalculatorErrorStartsNothingAndKeepsIsNight) {
  configure("auto", 0, 0, 78.2232, 15.6267);  // polar night in January
  std::vector<std::string> lines;
  LogCapture capture([&lines](std::string_view line) { lines.emplace_back(line); });
  schedule_->isNight.store(false);
  auto [mode, night] = evaluateWithNight(at(12, 0));
  EXPECT_EQ(mode, "");
  EXPECT_FALSE(night);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "runLedTicker failed when check sunrise/sunset");
}

// Three calls make three immediate evaluations but only one ticker. The ticks find the link not
// enabled and evaluate nothing, so the count stays at three.
TEST_F(ScheduleTest, EveryRunLedTickerEvaluatesAndTicksWaitForTheLink) {
  configure("off");
  std::vector<std::string> lines;
  {
    LogCapture capture([&](std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines.emplace_back(line);
    });
    schedule_->runLedTicker();
    schedule_->runLedTicker();
    schedule_->runLedTicker();
    std::this_thread::sleep_for(timings_.ledTick * 3);  // let a few ticks pass
    // The schedule is reset inside the capture's scope, so the ticker and tasks are joined while
    // their log lines are still collected.
    schedule_.reset();
  }
  int evaluations = 0;
  for (const std::string& line : lines) {
    if (line == "checkIfDayAndSetLeds, LedMode: off") ++evaluations;
  }
  // Three immediate evaluations; the ticks found the link down and passed.
  EXPECT_EQ(evaluations, 3);
  // modes_ is read without the lock because the schedule and its tasks are gone.
  EXPECT_EQ(modes_.size(), 3u);
  // A fresh schedule is made for the fixture's destructor to reset.
  schedule_ = make();
}

}  // namespace
}  // namespace activation
