/*
 * Tests of RelaySwitching against ControllerRig's simulated board. They check that each switching
 * uses its own connection, that the unload switches off and hands the board back, that an unload
 * before any switching only logs, and that without a board the test is still held and then
 * released by the unload.
 */
#include "qc/relay_switching.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/controller_rig.h"
#include "support/eventually.h"

namespace activation {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

using testing::eventually;

class RelaySwitchingTest : public ::testing::Test {
 protected:
  // Only lines starting with "set relay1" are kept from what the board received, in order.
  Lines relayLines() {
    Lines lines;
    for (const std::string& line : rig_.board->receivedLines()) {
      if (line.rfind("set relay1", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  testing::ControllerRig rig_;
  RelaySwitching relay_{rig_.link, rig_.lifecycle, rig_.timings};
};

TEST_F(RelaySwitchingTest, EachSwitchingOnItsOwnConnectionAndTheUnloadSwitchesOffAndHandsBack) {
  ASSERT_TRUE(rig_.bringUp());
  rig_.board->clearReceived();
  rig_.log.clear();
  relay_.relayTestOpenKvor6();
  relay_.relayTestCloseKvor6();
  relay_.relayTestOpenKvor6();
  ASSERT_TRUE(eventually([&] { return relayLines().size() == 3; }));
  EXPECT_EQ(relayLines(), (Lines{"set relay1 on", "set relay1 off", "set relay1 on"}));
  // Three "connected" logs for three switchings show a new connection each time.
  EXPECT_EQ(rig_.log.count("relayTestOpenKvor6 - connected"), 2);
  EXPECT_EQ(rig_.log.count("relayTestCloseKvor6 - connected"), 1);
  // Normal operation stays disabled while the test holds the board, and is not enabled again
  // before the unload.
  EXPECT_FALSE(rig_.link.kvorEnabled.load());
  // No connection between switchings: the board sees the last one close a little later.
  EXPECT_TRUE(rig_.board->waitForOpen(false, 10s));
  EXPECT_EQ(rig_.log.count("enableKvor6 called"), 0);

  HttpReply reply;
  relay_.onRelayTestUnload(HttpRequest{}, reply);
  EXPECT_EQ(reply.body(), "");
  // The unload adds a fourth line, the switching off, and then enables normal operation once.
  ASSERT_TRUE(eventually([&] { return relayLines().size() == 4; }));
  EXPECT_EQ(relayLines().back(), "set relay1 off");
  EXPECT_FALSE(relay_.testRunning());
  EXPECT_EQ(rig_.log.count("enableKvor6 called"), 1);
  // The rig is expected to return to reading from the board.
  EXPECT_TRUE(rig_.waitUntilReading());
}

TEST_F(RelaySwitchingTest, UnloadWithoutSwitchingOnlyLogs) {
  ASSERT_TRUE(rig_.bringUp());
  rig_.log.clear();
  HttpReply reply;
  relay_.onRelayTestUnload(HttpRequest{}, reply);
  // Exactly these two lines are logged, and normal operation was never disabled.
  EXPECT_EQ(rig_.log.lines(), (Lines{"onRelayTestUnload started", "relayTestUnloadKvor6 started"}));
  EXPECT_TRUE(rig_.link.kvorEnabled.load());
}

TEST_F(RelaySwitchingTest, WithoutABoardTheTestIsHeldAndTheUnloadEnablesAgain) {
  // With the board gone, every connection attempt fails.
  rig_.board.reset();
  HttpReply reply;
  relay_.onRelayTestOpen(HttpRequest{}, reply);
  EXPECT_EQ(rig_.log.count("Failed to connect to KVOR6"), 1);
  // A failed switching still marks the test running.
  EXPECT_TRUE(relay_.testRunning());
  rig_.log.clear();
  relay_.relayTestUnloadKvor6();
  // The unload still tries to switch off, fails to connect once more, and still enables normal
  // operation.
  EXPECT_EQ(rig_.log.count("Failed to connect to KVOR6"), 1);  // the switching off tried
  EXPECT_EQ(rig_.log.count("enableKvor6 called"), 1);
  EXPECT_FALSE(relay_.testRunning());
}

}  // namespace
}  // namespace activation
