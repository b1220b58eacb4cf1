/*
 * Drives Kvor6TriggerTest against the rig's board. While a load holds the board, normal reading is
 * off (kvorEnabled false) and trigger events reach only the test's own reader. An unload hands the
 * board back: "enableKvor6 called" is logged and normal reading resumes. Other cases cover an
 * unload that races the connect, an unload before the task reaches the board, a missing board, and
 * an unload with no load.
 */
#include "qc/kvor6_trigger_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "support/controller_rig.h"
#include "support/eventually.h"

namespace activation {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

class Kvor6TriggerTestTest : public ::testing::Test {
 protected:
  std::string pollReply() {
    HttpReply reply;
    test_.onKvor6TriggerInputPoll(HttpRequest{}, reply);
    return reply.body();
  }

  testing::ControllerRig rig_;
  // Declared after rig_, so it is destroyed first: its destructor closes the connection and joins
  // the load task while the rig still exists.
  Kvor6TriggerTest test_{rig_.link, rig_.lifecycle, rig_.lighting.programmer()};
};

TEST_F(Kvor6TriggerTestTest, TriggerEventIsSeenOnTheTestsOwnConnectionUntilTheUnload) {
  ASSERT_TRUE(rig_.bringUp());
  test_.startLoad();
  // The trigger-mode line comes after the connection is stored, so connected() is true from here
  // on.
  ASSERT_TRUE(rig_.board->waitForLine("set trigger1_mode rising", 5s));
  EXPECT_FALSE(rig_.link.kvorEnabled.load());  // normal operation stopped
  EXPECT_TRUE(test_.connected());
  EXPECT_EQ(pollReply(), "{\n\t\"result\": false\n}");

  ASSERT_TRUE(eventually([&] { return rig_.board->inject("event trigger 1"); }));
  ASSERT_TRUE(eventually([&] { return test_.status().Result; }));
  EXPECT_EQ(pollReply(), "{\n\t\"result\": true\n}");
  EXPECT_EQ(rig_.log.count("Trigger input test: successfull"), 1);
  // On the event, the reader clears kvorTestEnabled, which ends its loop and its task. The
  // connection stays in sTest_ until the unload.
  EXPECT_FALSE(rig_.link.kvorTestEnabled.load());
  ASSERT_TRUE(eventually([&] { return test_.loadTasks() == 0; }));
  EXPECT_TRUE(test_.connected());  // the board stays with the test until the unload
  EXPECT_FALSE(rig_.link.kvorEnabled.load());

  rig_.log.clear();
  HttpReply reply;
  // The unload closes the connection and releases the hold under the lock before returning, so the
  // checks right after it need no waiting.
  test_.onKvor6TriggerInputUnload(HttpRequest{}, reply);
  EXPECT_FALSE(test_.connected());
  EXPECT_EQ(rig_.log.count("enableKvor6 called"), 1);
  EXPECT_TRUE(rig_.waitUntilReading());
  // An unload does not clear the result; only the next startLoad resets it.
  EXPECT_EQ(pollReply(), "{\n\t\"result\": true\n}");
}

TEST_F(Kvor6TriggerTestTest, UnloadWhileTheLoadConnectsLeavesNoTestConnectionAndOneReader) {
  ASSERT_TRUE(rig_.bringUp());
  std::atomic<bool> fired{false};
  std::thread unloader;
  // The unload arrives while the load probes the board's nodes.
  rig_.board->setLineObserver([&](const std::string& line) {
    if (line == "get version" && !fired.exchange(true)) {
      unloader = std::thread([&] { test_.triggerInputTestUnloadKvor6(); });
    }
  });
  test_.startLoad();
  ASSERT_TRUE(eventually([&] { return fired.load(); }));
  unloader.join();
  rig_.board->setLineObserver(nullptr);
  ASSERT_TRUE(eventually([&] { return test_.loadTasks() == 0; }));

  EXPECT_FALSE(test_.connected());
  // The load sets kvorTestEnabled after connecting. It is still false here because the unload
  // clears it again once it gets the lock.
  EXPECT_FALSE(rig_.link.kvorTestEnabled.load());
  EXPECT_FALSE(test_.triggerTestRunning());
  EXPECT_TRUE(rig_.waitUntilReading());
  rig_.log.clear();
  ASSERT_TRUE(rig_.board->inject("event trigger 1"));
  EXPECT_TRUE(rig_.log.waitFor("Kvor6 data received:event trigger 1", 5s));
  // The event arrives as normal data only: no test reader is left to log it.
  EXPECT_EQ(rig_.log.countPrefix("Trigger input test: "), 0);
}

TEST_F(Kvor6TriggerTestTest, UnloadBeforeTheLoadReachedTheBoardLeavesNormalOperationAlone) {
  ASSERT_TRUE(rig_.bringUp());
  test_.startLoad();
  // startLoad has already set triggerTestRunning_, so this unload goes ahead. It also raises run_,
  // so a task that has not locked yet returns at its run check.
  test_.triggerInputTestUnloadKvor6();
  ASSERT_TRUE(eventually([&] { return test_.loadTasks() == 0; }));
  EXPECT_FALSE(test_.connected());
  EXPECT_FALSE(rig_.link.kvorTestEnabled.load());
  EXPECT_TRUE(rig_.waitUntilReading());
}

TEST_F(Kvor6TriggerTestTest, WithoutABoardThePollAnswersFalseAndTheUnloadStillEnables) {
  // With no board, connecting fails but the hold is already taken, so the unload still releases it
  // and "enableKvor6 called" is logged once.
  rig_.board.reset();
  test_.startLoad();
  EXPECT_TRUE(rig_.log.waitFor("Failed to connect to KVOR6"));
  EXPECT_EQ(pollReply(), "{\n\t\"result\": false\n}");
  rig_.log.clear();
  test_.triggerInputTestUnloadKvor6();
  EXPECT_EQ(rig_.log.count("enableKvor6 called"), 1);
}

TEST_F(Kvor6TriggerTestTest, UnloadWithoutALoadOnlyLogs) {
  rig_.log.clear();
  test_.triggerInputTestUnloadKvor6();
  // triggerTestRunning_ was never set, so the unload returns right after its first log line.
  EXPECT_EQ(rig_.log.lines(), std::vector<std::string>{"triggerInputTestUnloadKvor6 started"});
}

}  // namespace
}  // namespace activation
