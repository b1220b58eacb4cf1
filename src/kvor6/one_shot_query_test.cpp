/*
 * Tests the one-shot query against a simulated board in a temporary directory. sudo and stty are
 * replaced by recording programs, so no real device or privilege is touched.
 */
#include "kvor6/one_shot_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_programs.h"
#include "support/kvor6_simulator.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

using namespace std::chrono_literals;
using testing::FakePrograms;
using testing::Kvor6Simulator;
using testing::TempDir;

class OneShotQueryTest : public ::testing::Test {
 protected:
  OneShotQueryTest() {
    programs.recordingProgram("sudo");
    programs.recordingProgram("stty");
    // Short waits, but the stop after the write comes late enough for a loaded machine's
    // simulator to answer first.
    timings.replyReaderLimit = 2000ms;
    timings.queryStop = 500ms;
  }

  TempDir dir;
  FakePrograms programs;
  // Every timing is scaled to 2%, so 100 ms becomes 2 ms. The constructor then widens the two
  // waits that must outlast the simulator.
  Timings timings = Timings{}.scaled(0.02);
};

TEST_F(OneShotQueryTest, QueryAnswersAndLeavesTheLinkStopped) {
  Kvor6Simulator board({.linkPath = dir.file("ttyACM0")});
  SerialLink link(dir.file("ttyACM"), timings);
  auto watchdog = std::make_shared<StopSignal>();
  link.setWatchdogQuit(watchdog);
  link.kvorEnabled = true;
  EXPECT_EQ(getKvor6PartNumber(link), "KVOR6");
  // The connect probe sends "get version" before the query sends its own "get pn", so the board
  // receives both lines in that order.
  EXPECT_EQ(board.receivedLines(), (std::vector<std::string>{"get version", "get pn"}));
  EXPECT_FALSE(link.kvorEnabled.load());
  EXPECT_FALSE(link.runJwd.load());
  EXPECT_TRUE(watchdog->raised());
  EXPECT_TRUE(board.waitForOpen(false, 10s));
}

TEST_F(OneShotQueryTest, WithoutBoardCannotConnectAndStopsNothing) {
  SerialLink link(dir.file("ttyACM"), timings);
  link.kvorEnabled = true;
  EXPECT_EQ(getKvor6Firmware(link, false), kCannotConnect);
  EXPECT_TRUE(link.kvorEnabled.load());
  // Without any device node the connect loop never reaches chmod, so no sudo call is recorded.
  EXPECT_TRUE(programs.calls("sudo").empty());
}

}  // namespace
}  // namespace activation
