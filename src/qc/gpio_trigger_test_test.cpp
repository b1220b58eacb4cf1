/*
 * Checks parseGpioValue against a table of texts, then drives GpioTriggerTest through its
 * handlers. The GPIO root is a temporary directory and the timings are scaled to 1%, so poll
 * periods are short. Effects of the tasks are awaited with eventually.
 */
#include "qc/gpio_trigger_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/eventually.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

TEST(GpioValue, ParsesOneDecimalIntegerWithOneLineEnd) {
  struct Case {
    const char* text;
    std::optional<bool> level;
  };
  // "2\n" is high because any non-zero value is. "\n" is empty once its line feed goes. "1\n\n"
  // still has a line feed left, and " 1\n" has a leading blank.
  const Case cases[] = {{"1\n", true},         {"0\n", false},          {"1", true},
                        {"2\n", true},         {"", std::nullopt},      {"\n", std::nullopt},
                        {"x\n", std::nullopt}, {"1\n\n", std::nullopt}, {" 1\n", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parseGpioValue(c.text), c.level) << '"' << c.text << '"';
}

// The GPIO root is a directory of the test; the export, direction and unexport lines write
// into it through the real "bash", and the real "cat" reads the line's value file.
class GpioTriggerTestTest : public ::testing::Test {
 protected:
  // The value file must exist before any load, so the first "cat" reads "0\n" rather than failing.
  GpioTriggerTestTest() { root_.write("gpio216/value", "0\n"); }

  HttpReply call(void (GpioTriggerTest::*handler)(const HttpRequest&, HttpReply&)) {
    HttpReply reply;
    (test_.*handler)(HttpRequest{}, reply);
    return reply;
  }
  std::string pollReply() { return call(&GpioTriggerTest::onTriggerInputPoll).body(); }

  testing::TempDir root_;
  testing::LogLines log_;
  // Declared after root_, so the path exists when test_ is built, and test_ is destroyed first:
  // its tasks are joined before the directory goes.
  GpioTriggerTest test_{Timings{}.scaled(0.01), root_.path()};
};

TEST_F(GpioTriggerTestTest, LoadExportsAndPollsTheLineUnloadUnexportsAndKeepsTheLastResult) {
  EXPECT_EQ(call(&GpioTriggerTest::onTriggerInputLoad).body(), "");
  ASSERT_TRUE(eventually([&] { return test_.started(); }));
  // echo adds the line feed and ">" truncates, so each file holds exactly one number.
  EXPECT_EQ(root_.read("export"), "216\n");
  EXPECT_EQ(root_.read("gpio216/direction"), "in\n");
  EXPECT_EQ(pollReply(), "{\n\t\"result\": false\n}");

  root_.write("gpio216/value", "1\n");
  ASSERT_TRUE(eventually([&] { return pollReply() == "{\n\t\"result\": true\n}"; }));

  call(&GpioTriggerTest::onTriggerInputUnload);
  EXPECT_FALSE(test_.started());
  EXPECT_EQ(root_.read("unexport"), "216\n");
  // The code waits for the poll task to end before rewriting the value, so no late reading can
  // replace the stored true.
  ASSERT_TRUE(eventually([&] { return test_.pollTasks() == 0; }));
  root_.write("gpio216/value", "0\n");
  EXPECT_EQ(pollReply(), "{\n\t\"result\": true\n}");
}

TEST_F(GpioTriggerTestTest, SecondLoadStartsNoSecondPollTask) {
  test_.triggerInputTestLoad(std::stop_token{});
  test_.triggerInputTestLoad(std::stop_token{});
  // The second load finds started_ set and spawns nothing.
  EXPECT_EQ(test_.pollTasks(), 1);
  // Unloaded and loaded again at once: the older task stops, whatever its timing.
  test_.triggerInputTestUnload();
  test_.triggerInputTestLoad(std::stop_token{});
  // The older task may still live briefly, so the count can be 2; it falls to 1 once that task
  // sees its generation is stale.
  ASSERT_TRUE(eventually([&] { return test_.pollTasks() == 1; }));
  EXPECT_TRUE(test_.started());
}

TEST_F(GpioTriggerTestTest, UnreadableValueReadsFalseAndIsLogged) {
  root_.write("gpio216/value", "1\n");
  test_.triggerInputTestLoad(std::stop_token{});
  ASSERT_TRUE(eventually([&] { return test_.status().Result; }));
  // An empty file fails to parse, so the result falls to false and the failure is logged.
  root_.write("gpio216/value", "");
  ASSERT_TRUE(eventually([&] { return !test_.status().Result; }));
  EXPECT_GE(log_.countPrefix("Failed to get trigger status: "), 1);
}

}  // namespace
}  // namespace activation
