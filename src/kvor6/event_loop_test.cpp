// The event loop against the board simulator and a fake pipeline service: the dispatch of
// every kind of line, reconnection after a read failure, an abandoned loop, and a pipeline
// service that is down.
#include "kvor6/event_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "support/fake_pipeline_server.h"
#include "support/silent_listener.h"
#include "support/fake_programs.h"
#include "support/kvor6_simulator.h"
#include "support/log_lines.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

using testing::ScopedTimeZone;

using namespace std::chrono_literals;
using testing::FakePipelineServer;
using testing::SilentListener;
using testing::FakePrograms;
using testing::Kvor6Simulator;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testing::TempDir;

constexpr std::chrono::milliseconds kDeadline{10000};  // only a broken loop waits this long

using testing::LogLines;

class EventLoopTest : public ::testing::Test {
 protected:
  EventLoopTest() {
    programs.recordingProgram("sudo");
    programs.recordingProgram("stty");
  }

  // Enables the link and starts a loop, as the lifecycle does, and waits until the board is
  // connected: lines sent from then on wait in the node for the loop's reader.
  void startLoop(const std::string& pipelineHost) {
    pipeline = std::make_unique<PipelineClient>(pipelineHost, timings);
    loop = std::make_unique<EventLoop>(link, exchange, *pipeline, deviceInfo);
    link.kvorEnabled = true;
    loop->start();
    ASSERT_TRUE(waitConnected(1));
  }
  // Waits until the `times`-th connection to the board is the link's connection.
  bool waitConnected(int times) {
    return log.waitUntil([&](const std::vector<std::string>& lines) {
      int connections = 0;
      for (const std::string& line : lines) {
        if (line == node0 + " connected") ++connections;
        if (connections == times && line == "after connectToSerial") return true;
      }
      return false;
    });
  }

  // Sends `line` and waits until the loop has handled it and what it handed on is done: the
  // loop handles lines in order, and the marker after it (device information without "=")
  // changes nothing.
  void sendAndSettle(const std::string& line) {
    ASSERT_TRUE(board.inject(line));
    const std::string marker = "rs485: DeviceInfo marker " + std::to_string(++markers_);
    ASSERT_TRUE(board.inject(marker));
    ASSERT_TRUE(log.waitFor("Kvor6 data received:" + marker));
    // What the loop handed on (requests to the pipeline, the device information file) is
    // done on threads of its own.
    pipeline->drain();
    deviceInfo.flush();
  }

  void expectSlot(const std::string& command, const std::string& value) const {
    EXPECT_EQ(exchange.getLastCommand(), command);
    EXPECT_EQ(exchange.getLastValue(), value);
  }

  LogLines log;
  TempDir dir;
  FakePrograms programs;
  FakePipelineServer server;
  const std::string node0 = dir.file("ttyACM0");
  Kvor6Simulator board{{.linkPath = node0}};
  Timings timings = [] {
    Timings t = Timings{}.scaled(0.02);
    t.replyReaderLimit = 1000ms;  // a board that answers ends the probe at once
    t.pipelineConnect = 1000ms;   // loopback answers in milliseconds, but the machine is busy
    t.pipelineRequest = 2000ms;
    return t;
  }();
  SerialLink link{dir.file("ttyACM"), timings};
  CommandExchange exchange{timings};
  DeviceInfoStore deviceInfo{dir.file("deviceInfo"), std::chrono::system_clock::now()};
  std::unique_ptr<PipelineClient> pipeline;
  std::unique_ptr<EventLoop> loop;

 private:
  int markers_ = 0;
};

TEST_F(EventLoopTest, TriggerLineSendsOneTriggerRequestStampedWithTheLocalTime) {
  ScopedTimeZone zone("EET-2");
  startLoop(server.host());
  exchange.setLastCommand("led1", "1");
  const std::string before = pipelineTimestamp(std::chrono::system_clock::now());
  sendAndSettle("event trigger 1");
  const std::string after = pipelineTimestamp(std::chrono::system_clock::now());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/v2/trigger");
  EXPECT_THAT(requests[0].query,
              MatchesRegex("trigger_timestamp=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}%3A[0-9]{2}%3A"
                           "[0-9]{2}\\.[0-9]{3}%2B02%3A00&trigger_source=KVOR6"));
  // Same zone and fixed widths: the texts order as the times do.
  const std::string stamp = requests[0].params["trigger_timestamp"];
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
  expectSlot("led1", "1");
}

TEST_F(EventLoopTest, TagLinesSendTheTagWithoutItsHashes) {
  struct Case {
    std::string line;
    std::string tag;
    std::string query;  // as sent, after the timestamp
  } cases[] = {
      {"rs485: #4711#", "4711", "trigger_source=KVOR6Tag&tag=4711"},
      {"rs485: ##A:B##", "A:B", "trigger_source=KVOR6Tag&tag=A%3AB"},
      {"rs485: # x y #\r", " x y ", "trigger_source=KVOR6Tag&tag=+x+y+"},
  };
  startLoop(server.host());
  exchange.setLastCommand("led1", "1");
  for (const Case& c : cases) sendAndSettle(c.line);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].line);
    EXPECT_EQ(requests[i].path, "/api/v2/tag");
    const std::string& query = requests[i].query;
    const size_t amp = query.find('&');
    EXPECT_THAT(query.substr(0, amp), StartsWith("trigger_timestamp=2"));
    EXPECT_EQ(query.substr(amp + 1), cases[i].query);
    EXPECT_EQ(log.count("tag received: " + cases[i].tag), 1);
  }
  expectSlot("led1", "1");
}

TEST_F(EventLoopTest, DeviceInformationIsStoredAndMarksTheModuleGood) {
  startLoop(server.host());
  exchange.setLastCommand("led1", "1");
  deviceInfo.ilmStatus = false;
  sendAndSettle("rs485: DeviceInfo=LM2 rev3 ok");
  EXPECT_EQ(dir.read("deviceInfo"), "LM2 rev3 ok");
  EXPECT_TRUE(deviceInfo.ilmStatus.load());
  EXPECT_FALSE(deviceInfo.deviceInfoFirstCheck.load());
  EXPECT_EQ(deviceInfo.lastDeviceInfo(), "LM2 rev3 ok");
  // Only the first piece counts when the module repeats itself.
  sendAndSettle("rs485: DeviceInfo=LM3 DeviceInfo=LM4");
  EXPECT_EQ(dir.read("deviceInfo"), "LM3 ");
  EXPECT_EQ(server.requestCount(), 0u);
  expectSlot("led1", "1");
}

TEST_F(EventLoopTest, StateReportsSetTheCachedFlagsAndArePosted) {
  using Flag = std::atomic<bool> CachedStates::*;
  struct Case {
    std::string line;
    Flag flag;
    bool expected;
    std::string command, value;  // the slot afterwards
  } cases[] = {
      {"led1: 1", &CachedStates::gled1On, true, "led1", "1"},
      {"led1: on", &CachedStates::gled1On, false, "led1", "on"},
      {"led1_mi: 1", &CachedStates::gled1Mi, false, "led1_mi", "1"},
      {"led1_mi: on", &CachedStates::gled1Mi, true, "led1_mi", "on"},
      {"led1_af:1\r", &CachedStates::gled1Af, true, "led1_af", "1"},
      {"led2: 1", &CachedStates::gledsOn, true, "led2", "1"},
      {"ilm1: 1", &CachedStates::gilm1On, true, "ilm1", "1"},
      {"ilm2: 0", &CachedStates::gilm2On, false, "ilm2", "0"},
  };
  startLoop(server.host());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    (loop->states.*c.flag) = !c.expected;
    sendAndSettle(c.line);
    EXPECT_EQ((loop->states.*c.flag).load(), c.expected);
    expectSlot(c.command, c.value);
  }
}

TEST_F(EventLoopTest, IntensityReportsSetTheCachedValueOnlyWhenItIsAnInteger) {
  using Intensity = std::atomic<int64_t> CachedStates::*;
  constexpr int64_t kBefore = 7;
  struct Case {
    std::string line;
    Intensity intensity;
    int64_t expected;
    std::string value;  // posted with the header before the colon
  } cases[] = {
      {"led1_int: 80", &CachedStates::gled1Intensity, 80, "80"},
      {"led2_int: -5", &CachedStates::gledsIntensity, -5, "-5"},
      {"ilm1_int: +12", &CachedStates::gilm1Intensity, 12, "+12"},
      {"ilm2_int: 9223372036854775807", &CachedStates::gilm2Intensity,
       std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {"led1_int: abc", &CachedStates::gled1Intensity, kBefore, "abc"},
      {"led1_int: 1.5", &CachedStates::gled1Intensity, kBefore, "1.5"},
      {"led1_int: 9223372036854775808", &CachedStates::gled1Intensity, kBefore,
       "9223372036854775808"},
      {"led1_int: +-5", &CachedStates::gled1Intensity, kBefore, "+-5"},
      {"led1_int:", &CachedStates::gled1Intensity, kBefore, ""},
  };
  startLoop(server.host());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    (loop->states.*c.intensity) = kBefore;
    sendAndSettle(c.line);
    EXPECT_EQ((loop->states.*c.intensity).load(), c.expected);
    EXPECT_EQ(log.count("converting of " + c.value + " to int failed"),
              c.expected == kBefore ? 1 : 0);
    expectSlot(c.line.substr(0, c.line.find(':')), c.value);
  }
}

TEST_F(EventLoopTest, OtherLinesArePostedAsHeaderAndValue) {
  struct Case {
    std::string line;
    std::string command, value;
  } cases[] = {
      {"set led2 1:ok", "set led2 1", "ok"},
      {" version : 1.18.5\r", "version", "1.18.5"},
      {"a:b:c", "a", "b:c"},
      {"no colon here", "", ""},
  };
  startLoop(server.host());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    exchange.setLastCommand("led1", "1");
    sendAndSettle(c.line);
    expectSlot(c.command, c.value);
  }
}

TEST_F(EventLoopTest, ReadFailureReconnectsAndTheLoopGoesOn) {
  startLoop(server.host());
  std::shared_ptr<SerialPort> first = link.kvor6Serial();
  first->close();
  ASSERT_TRUE(waitConnected(2));
  const auto failed = log.withPrefix("runKvor6 failed read: ");
  ASSERT_EQ(failed.size(), 1u);
  const std::string error = failed[0].substr(std::string("runKvor6 failed read: ").size());
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(log.count("Failed to read from serial port: " + error), 1);
  EXPECT_NE(link.kvor6Serial(), first);

  sendAndSettle("event trigger 2");
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(log.count("runKvor6 called"), 1);
}

TEST_F(EventLoopTest, AbandonedLoopDoesNothingFurther) {
  startLoop(server.host());
  std::shared_ptr<SerialPort> first = link.kvor6Serial();
  // While the board is silent no line can reach the first loop, so its read ends only with
  // the close below, after the second start has abandoned it.
  board.setSilent(true);
  loop->start();
  first->close();
  board.setSilent(false);
  ASSERT_TRUE(waitConnected(2));

  sendAndSettle("event trigger 1");
  loop->stop();  // joins both loops: whatever they did is logged now
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(log.count("runKvor6 called"), 2);
  EXPECT_EQ(log.count("run ConnectSerialLoop"), 2);  // the first did not reconnect
  EXPECT_TRUE(log.withPrefix("runKvor6 failed read").empty());
  EXPECT_EQ(log.withPrefix("Kvor6 data received:").size(), 2u);  // the trigger and the marker
}

// A pipeline that takes the connection and never answers: the lines after the triggers are
// handled while the first request still waits for its answer.
TEST_F(EventLoopTest, ASilentPipelineDoesNotDelayTheLinesAfterATrigger) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  timings.pipelineRequest = 5000ms;
  startLoop(silent.host());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(board.inject("event trigger 1"));
  ASSERT_TRUE(board.inject("led1: 1"));
  ASSERT_TRUE(board.inject("rs485: DeviceInfo marker"));  // changes nothing, comes after
  ASSERT_TRUE(log.waitFor("Kvor6 data received:rs485: DeviceInfo marker"));
  EXPECT_TRUE(loop->states.gled1On.load());
  EXPECT_EQ(log.withPrefix("Send trigger: ").size(), 5u);
  EXPECT_TRUE(log.withPrefix("Failed to send trigger from KVOR6: ").empty());
}

TEST_F(EventLoopTest, PipelineDownLosesEachTriggerAndTheLoopGoesOn) {
  startLoop("127.0.0.1:1");
  sendAndSettle("event trigger 1");
  sendAndSettle("event trigger 2");
  sendAndSettle("led1: 1");
  EXPECT_EQ(log.withPrefix("Failed to send trigger from KVOR6: ").size(), 2u);
  EXPECT_TRUE(loop->states.gled1On.load());
}

}  // namespace
}  // namespace activation
