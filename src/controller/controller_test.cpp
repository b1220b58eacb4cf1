/*
 * Tests the controller lifecycle, the illumination status poll and the HTTP endpoints end to end
 * through ControllerRig. The rig wires them to a Kvor6Simulator board, a temporary directory and a
 * captured log. The tests drive the lifecycle directly, by enabling, stopping, removing or
 * replacing the board, and then wait with timeouts for lines the board received or lines that were
 * logged. StatusPollTest calls ilmStatusTick with chosen times and a forced night flag instead of
 * waiting for the poll thread. EndpointsTest starts reading first and compares the board's
 * commands after each handler call.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/http.h"
#include "kvor6/one_shot_query.h"
#include "support/controller_rig.h"

namespace activation {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Only a string "type" matches, in any letter case. "KVOR_card", a numeric type and a "name" of
// kvor6_card all give false, and so does an empty list.
TEST(ListsControllerBoard, TypeInAnyLetterCase) {
  struct Case {
    const char* components;
    bool board;
  } cases[] = {
      {R"([{"name": "KVOR", "type": "KVOR6_Card"}])", true},
      {R"([{"type": "kvor6_card"}])", true},
      {R"([{"name": "x", "type": "KVOR_card"}, {"type": 6}, {"name": "kvor6_card"}])", false},
      {"[]", false},
  };
  for (const Case& c : cases) {
    auto json = parseJson(c.components);
    // Each element of the parsed array becomes one component object.
    std::vector<OrderedObject> components(json->begin(), json->end());
    EXPECT_EQ(listsControllerBoard(components), c.board) << c.components;
  }
}

TEST(ControllerLifecycle, UpInitialisesOneLoopAndDownStopsIt) {
  testing::ControllerRig rig;
  ASSERT_TRUE(rig.bringUp());
  EXPECT_EQ(rig.lifecycle.kvor6Firmware(), "1.18.5");
  EXPECT_TRUE(rig.link.kvorEnabled.load());
  EXPECT_TRUE(rig.board->waitForLine("set trigger1_mode disabled", 5s));
  EXPECT_TRUE(rig.log.waitFor("setLedMode called: off", 5s));

  // Enabling again stops the running loop first; afterwards exactly one loop reads.
  rig.lifecycle.enableKvor6();
  ASSERT_TRUE(rig.waitUntilReading());
  EXPECT_EQ(rig.log.count("runKvor6 called"), 2);
  rig.log.clear();
  rig.board->inject("event trigger 1");
  EXPECT_TRUE(rig.log.waitFor("Kvor6 data received:event trigger 1", 5s));
  // Waiting one command deadline gives a second reader time to forward the same event too. A count
  // of exactly one "Send trigger: " line shows that only one loop reads.
  std::this_thread::sleep_for(rig.timings.commandDeadline);
  EXPECT_EQ(rig.log.countPrefix("Send trigger: "), 1);

  // With the record no longer listing a board, enableKvor6 takes the down path. The flag falls and
  // the loop ends.
  rig.recordListsBoard.store(false);
  rig.lifecycle.enableKvor6();
  EXPECT_FALSE(rig.link.kvorEnabled.load());
  EXPECT_TRUE(rig.log.waitFor("Stop reading from serial", 5s));
  EXPECT_FALSE(rig.loop.running());
}

TEST(ControllerLifecycle, NoBoardLeavesCannotConnectAsFirmware) {
  // Without a board the firmware query fails. Its text then reaches the HTTP reply unchanged,
  // inside the reply's tab-indented JSON.
  testing::ControllerRig rig(0.02);
  rig.board.reset();  // no node at all
  rig.lifecycle.enableKvor6();
  EXPECT_EQ(rig.lifecycle.kvor6Firmware(), "cannot connect to KVOR6");
  HttpReply reply;
  rig.endpoints.OnKvor6GetFirmware(HttpRequest{}, reply);
  EXPECT_EQ(reply.body(), "{\n\t\"kvor6firmware\": \"cannot connect to KVOR6\"\n}");
}

TEST(ControllerLifecycle, LinkResumesAfterAResetInTheConnectionLoopUnlessStoppedByOthers) {
  // The connection loop waits through a board reset in both runs. kvorEnabled comes back only when
  // nobody stopped the link meanwhile. stopKvor6 with a null connection acts like another feature
  // taking the board.
  for (bool stoppedByOthers : {false, true}) {
    testing::ControllerRig rig(0.02, "1.18.5", false);
    rig.board.reset();  // the board is gone until the reset script has run
    rig.link.kvorEnabled.store(true);
    LoopGenerations generations;
    // A fresh generation gives a token that nothing has abandoned, so only the reset decides the
    // outcome.
    LoopToken token(generations, generations.next());
    std::jthread connecting([&] { EXPECT_TRUE(rig.link.runConnectSerialLoop(token)); });
    ASSERT_TRUE(rig.log.waitFor("ResetKvor6 called", 10s));
    if (stoppedByOthers) rig.link.stopKvor6(nullptr, 0ms);  // a test takes the board
    testing::Kvor6Simulator::Options options;
    options.linkPath = rig.dir.file("ttyACM0");
    rig.board = std::make_unique<testing::Kvor6Simulator>(options);
    connecting.join();
    EXPECT_EQ(rig.link.kvorEnabled.load(), !stoppedByOthers);
    EXPECT_EQ(rig.log.count("KVOR6 link resumed after reset"), stoppedByOthers ? 0 : 1);
  }
}

// Firmware 1.18.5 gets the full watchdog sequence; 1.18.4 gets no line containing "jwd" at all.
TEST(ControllerLifecycle, WatchdogOnlyFromFirmware1185) {
  for (const char* version : {"1.18.5", "1.18.4"}) {
    testing::ControllerRig rig(0.05, version, /*lifecycleInit=*/false);
    ASSERT_TRUE(rig.bringUp()) << version;
    bool fed = rig.board->waitForLine("clear jwd", 2s);
    if (std::string(version) == "1.18.5") {
      EXPECT_TRUE(fed);
      Lines commands = rig.boardCommands();
      auto timer = std::find(commands.begin(), commands.end(), "set jwd_timer 30000");
      auto enable = std::find(commands.begin(), commands.end(), "set jwd_enable 1");
      // The comparison requires that both lines were found and that the timer was set before the
      // enable.
      EXPECT_TRUE(timer < enable && enable != commands.end());
      rig.link.stopKvor6(rig.link.kvor6Serial(), 0ms);
      // After the stop the board either receives the disable line, or the write fails because the
      // connection closed first, which is logged exactly once.
      EXPECT_TRUE(rig.board->waitForLine("set jwd_enable 0", 2s) ||
                  rig.log.countPrefix("Failed to write to serial port (set jwd_enable 0):") == 1);
    } else {
      EXPECT_FALSE(fed);
      for (const std::string& line : rig.boardCommands()) {
        EXPECT_EQ(line.find("jwd"), std::string::npos) << line;
      }
    }
  }
}

// Each run deactivates while initialisation is still under way. The board must then be closed
// within 2 s and receive nothing. With no board present, one is created only after the
// deactivation, to show the abandoned loop does not connect to it.
TEST(ControllerLifecycle, DeactivationDuringTheInitialisationLeavesTheBoardAlone) {
  // Deactivated while the loop settles after connecting, and while it still looks for a
  // board that is not there yet.
  for (bool boardPresent : {true, false}) {
    testing::ControllerRig rig(0.1);  // 1 s of settling after the connection
    if (!boardPresent) rig.board.reset();
    std::jthread enabling([&] { rig.lifecycle.enableKvor6(); });
    if (boardPresent) {
      ASSERT_TRUE(rig.log.waitFor("after runConnectSerialLoop", 10s));
    } else {
      ASSERT_TRUE(rig.log.waitFor("run ConnectSerialLoop", 10s));
    }
    enabling.join();
    rig.recordListsBoard.store(false);
    rig.lifecycle.enableKvor6();
    EXPECT_FALSE(rig.loop.running()) << boardPresent;
    if (!boardPresent) {
      testing::Kvor6Simulator::Options options;
      options.linkPath = rig.dir.file("ttyACM0");
      rig.board = std::make_unique<testing::Kvor6Simulator>(options);
    }
    EXPECT_TRUE(rig.board->waitForOpen(false, 2s)) << boardPresent;
    rig.board->clearReceived();
    // Longer than the rest of the initialisation and several connection attempts.
    std::this_thread::sleep_for(rig.timings.initSettle + 2 * rig.timings.configStepWait +
                                3 * rig.timings.connectRetryWait);
    EXPECT_EQ(rig.board->receivedLines(), Lines{}) << boardPresent;
    EXPECT_FALSE(rig.board->isOpen()) << boardPresent;
    EXPECT_FALSE(rig.link.kvorEnabled.load());
  }
}

// With a 500 ms window and a 25 ms pause there can be at most 500 / 25 + 2 = 22 attempts. At least
// 2 shows that the query retried.
TEST(ControllerLifecycle, FirmwareQueryWithoutABoardPausesBetweenAttempts) {
  testing::ControllerRig rig(0.05, "1.18.5", true, [](Timings& t) {
    t.queryConnectRetry = 500ms;
    t.queryConnectPause = 25ms;
  });
  rig.board.reset();
  EXPECT_EQ(getKvor6Firmware(rig.link, true), kCannotConnect);
  int attempts = rig.log.count("connectToSerial called");
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, 500 / 25 + 2);
}

// The stop comes within the first 1 s period after the timer command, so the watchdog returns
// before enabling. Waiting two periods rules out a late enable or disable line.
TEST(ControllerLifecycle, StopBeforeTheWatchdogIsEnabledWritesNeitherLine) {
  for (auto pause : {0ms, 100ms}) {
    testing::ControllerRig rig(0.05, "1.18.5", false, [](Timings& t) { t.watchdogPeriod = 1s; });
    ASSERT_TRUE(rig.bringUp());
    ASSERT_TRUE(rig.board->waitForLine("set jwd_timer 30000", 5s));
    rig.link.stopKvor6(rig.link.kvor6Serial(), pause);
    std::this_thread::sleep_for(2 * rig.timings.watchdogPeriod);
    for (const std::string& line : rig.boardCommands()) {
      EXPECT_EQ(line.find("jwd_enable"), std::string::npos) << line << " " << pause.count();
    }
  }
}

// Once "clear jwd" has been seen the watchdog is enabled. The stop must then bring "set jwd_enable
// 0" with no write failure, for both pauses.
TEST(ControllerLifecycle, StopAfterTheWatchdogIsEnabledDisablesItBeforeTheClose) {
  for (auto pause : {0ms, 100ms}) {
    testing::ControllerRig rig(0.05, "1.18.5", false);
    ASSERT_TRUE(rig.bringUp());
    ASSERT_TRUE(rig.board->waitForLine("clear jwd", 5s));
    rig.link.stopKvor6(rig.link.kvor6Serial(), pause);
    EXPECT_TRUE(rig.board->waitForLine("set jwd_enable 0", 2s)) << pause.count();
    EXPECT_EQ(rig.log.countPrefix("Failed to write to serial port (set jwd_enable 0):"), 0);
  }
}

// The new board is a fresh simulator, so the order check covers only the commands of the resumed
// link. These must set the timer again before enabling.
TEST(ControllerLifecycle, WatchdogIsArmedAgainWhenTheLinkComesBackAfterAReset) {
  testing::ControllerRig rig(0.02, "1.18.5", false);
  ASSERT_TRUE(rig.bringUp());
  ASSERT_TRUE(rig.board->waitForLine("clear jwd", 5s));
  rig.board.reset();  // unplugged: the read fails, reconnection fails until the reset
  ASSERT_TRUE(rig.log.waitFor("ResetKvor6 called", 10s));
  testing::Kvor6Simulator::Options options;
  options.linkPath = rig.dir.file("ttyACM0");
  rig.board = std::make_unique<testing::Kvor6Simulator>(options);
  ASSERT_TRUE(rig.log.waitFor("KVOR6 link resumed after reset", 10s));
  EXPECT_TRUE(rig.board->waitForLine("set jwd_enable 1", 5s));
  EXPECT_TRUE(rig.board->waitForLine("clear jwd", 5s));
  Lines commands = rig.boardCommands();
  auto timer = std::find(commands.begin(), commands.end(), "set jwd_timer 30000");
  auto enable = std::find(commands.begin(), commands.end(), "set jwd_enable 1");
  EXPECT_TRUE(timer < enable && enable != commands.end());
}

// Enables the poll, marks the link up and writes a deviceInfo file. Each test then calls
// ilmStatusTick at start_ plus a chosen number of minutes.
class StatusPollTest : public ::testing::Test {
 protected:
  StatusPollTest() {
    PipelineConfig config = withDefaults(PipelineConfig{});
    config.IlmStatusEnabled = true;
    rig_.config.set(config);
    rig_.link.kvorEnabled.store(true);
    rig_.dir.write("deviceInfo", "LM2 rev3 ok");
  }
  void tickAt(std::chrono::minutes sinceStart, bool night) {
    rig_.lighting.schedule().isNight.store(night);
    rig_.lifecycle.ilmStatusTick(start_ + sinceStart);
  }
  // The helper treats a read result of "<missing>" as a file that does not exist.
  bool fileExists() { return rig_.dir.read("deviceInfo") != "<missing>"; }

  testing::ControllerRig rig_{0.02, "1.18.5", false};
  DeviceInfoStore::Clock::time_point start_ = rig_.now;
};

// No information has arrived, so the 5-minute limit applies. The tick at 4 minutes keeps
// everything; the daytime tick at 6 minutes deletes the file and clears the status.
TEST_F(StatusPollTest, FirstFiveMinutesThenDayDeletesTheFile) {
  tickAt(4min, false);
  EXPECT_TRUE(rig_.deviceInfo.deviceInfoReceived.load());
  EXPECT_TRUE(rig_.deviceInfo.ilmStatus.load());
  EXPECT_TRUE(fileExists());
  tickAt(6min, false);
  EXPECT_FALSE(rig_.deviceInfo.ilmStatus.load());
  EXPECT_FALSE(fileExists());
}

TEST_F(StatusPollTest, AtNightAReadableFileKeepsTheStatus) {
  tickAt(6min, true);
  EXPECT_TRUE(rig_.deviceInfo.ilmStatus.load());
  EXPECT_EQ(rig_.deviceInfo.lastDeviceInfo(), "LM2 rev3 ok");
  EXPECT_TRUE(fileExists());
}

// After received(), the limit is 60 minutes: 59 keeps the status and 61 clears it.
TEST_F(StatusPollTest, AfterInformationCameTheLimitIsAnHour) {
  rig_.deviceInfo.received("LM2 rev4", start_);
  rig_.deviceInfo.flush();
  tickAt(59min, false);
  EXPECT_TRUE(rig_.deviceInfo.ilmStatus.load());
  tickAt(61min, false);
  EXPECT_FALSE(rig_.deviceInfo.ilmStatus.load());
}

// The defaults leave IlmStatusEnabled false, so the tick returns at once. No request is sent,
// ready stays false and status keeps true.
TEST_F(StatusPollTest, DisabledPollSendsNothing) {
  rig_.config.set(withDefaults(PipelineConfig{}));
  tickAt(120min, false);
  EXPECT_FALSE(rig_.deviceInfo.deviceInfoReceived.load());
  EXPECT_TRUE(rig_.deviceInfo.ilmStatus.load());
  EXPECT_EQ(rig_.log.count("send device info command called"), 0);
}

class EndpointsTest : public ::testing::Test {
 protected:
  EndpointsTest() { EXPECT_TRUE(rig_.startReading()); }
  // Clears the board's received lines before the handler runs, so the returned commands are only
  // the ones this call sent.
  Lines call(void (ControllerEndpoints::*handler)(const HttpRequest&, HttpReply&),
             const std::string& query, std::string* body = nullptr) {
    rig_.board->clearReceived();
    HttpRequest request;
    request.query = parseQuery(query);
    HttpReply reply;
    (rig_.endpoints.*handler)(request, reply);
    if (body != nullptr) *body = reply.body();
    return rig_.boardCommands();
  }

  testing::ControllerRig rig_{0.05, "1.18.4", false};  // no watchdog lines
};

// An absent code sends "send wiegand 0b". Every rejected value holds a character other than 0 and
// 1, such as an encoded line feed or the b of "0b1", and sends nothing.
TEST_F(EndpointsTest, WiegandCodesMadeOfZerosAndOnes) {
  std::string body = "unset";
  EXPECT_EQ(call(&ControllerEndpoints::OnKvor6SendWiegand, "code=1011", &body),
            Lines{"send wiegand 0b1011"});
  EXPECT_EQ(body, "");
  EXPECT_EQ(call(&ControllerEndpoints::OnKvor6SendWiegand, ""), Lines{"send wiegand 0b"});
  for (const char* rejected :
       {"code=10%0A11", "code=10+11", "code=1012", "code=0b1", "code=1%0Aset+relay1+on"}) {
    EXPECT_EQ(call(&ControllerEndpoints::OnKvor6SendWiegand, rejected), Lines{}) << rejected;
  }
  EXPECT_EQ(rig_.board->receivedLines(), Lines{});
}

TEST_F(EndpointsTest, RelayPulseAndNothingWhileTheLinkIsDown) {
  EXPECT_EQ(call(&ControllerEndpoints::OnKvor6OpenRelay, ""),
            (Lines{"set relay1 on", "set relay1 off"}));
  // With kvorEnabled false, the relay and Wiegand handlers return before sending anything.
  rig_.link.kvorEnabled.store(false);
  EXPECT_EQ(call(&ControllerEndpoints::OnKvor6OpenRelay, ""), Lines{});
  EXPECT_EQ(call(&ControllerEndpoints::OnKvor6SendWiegand, "code=1"), Lines{});
}

TEST_F(EndpointsTest, IlmStatusAsStrings) {
  std::string body;
  call(&ControllerEndpoints::OnKvor6GetIlmStatus, "", &body);
  EXPECT_EQ(body,
            "{\n\t\"device_info\": \"\",\n\t\"ready\": \"false\",\n\t\"status\": \"true\"\n}");
  rig_.deviceInfo.received("LM2 <rev3>", rig_.now);
  rig_.deviceInfo.flush();
  rig_.deviceInfo.deviceInfoReceived.store(true);
  rig_.deviceInfo.ilmStatus.store(false);
  call(&ControllerEndpoints::OnKvor6GetIlmStatus, "", &body);
  EXPECT_EQ(body,
            "{\n\t\"device_info\": \"LM2 \\u003crev3\\u003e\",\n\t\"ready\": \"true\",\n"
            "\t\"status\": \"false\"\n}");
}

// The body "{}" is stored with zero values and empty modes. The settings in force then read as
// "disabled" and "off", and the board gets the disabled trigger mode.
TEST_F(EndpointsTest, SetConfigStoresAppliesTriggerThenLights) {
  HttpRequest request;
  request.body = "{}";
  HttpReply reply;
  rig_.lighting.OnKvor6SetConfig(request, reply);
  EXPECT_EQ(reply.body(), "");
  EXPECT_EQ(rig_.log.count("OnKvor6SetConfig failed"), 0);
  EXPECT_EQ(rig_.dir.read("pipeline-config.json"),
            "{\n\t\"trigger_mode\": \"\",\n\t\"led_mode\": \"\",\n\t\"latitude\": 0,\n"
            "\t\"longitude\": 0,\n\t\"sunrise_offset\": 0,\n\t\"sunset_offset\": 0,\n"
            "\t\"ilm_intensity\": 0,\n\t\"led_intensity\": 0,\n\t\"led1_on\": false,\n"
            "\t\"led1_af\": false,\n\t\"led1_intensity\": 0,\n\t\"led_mi\": false,\n"
            "\t\"ilm_status_enabled\": false\n}");
  EXPECT_EQ(rig_.config.get().TriggerMode, "disabled");
  EXPECT_EQ(rig_.config.get().LedMode, "off");
  EXPECT_TRUE(rig_.board->waitForLine("set trigger1_mode disabled", 2s));
  // The LED programming started by the request sends LED1 off at intensity 0.
  EXPECT_TRUE(rig_.log.waitFor("set led1 0", 5s));
}

// A request whose body is refused leaves the settings in force, the file and the board as
// they were.
class RefusedSetConfigTest : public EndpointsTest {
 protected:
  // Stores a config with trigger "rising" and intensity 40 both on disk and in memory. stored_
  // keeps the file's bytes, and the board and log start empty.
  RefusedSetConfigTest() {
    PipelineConfig config = withDefaults(PipelineConfig{});
    config.TriggerMode = "rising";
    config.IlmIntensity = 40;
    rig_.config.set(config);
    EXPECT_TRUE(writePipelineConfig(rig_.dir.file("pipeline-config.json"), config).ok());
    stored_ = rig_.dir.read("pipeline-config.json");
    rig_.board->clearReceived();
    rig_.log.clear();
  }
  void expectRefused(const std::string& body, const char* logged) {
    HttpRequest request;
    request.body = body;
    HttpReply reply;
    rig_.lighting.OnKvor6SetConfig(request, reply);
    EXPECT_EQ(reply.body(), "");
    EXPECT_EQ(rig_.log.countPrefix(logged), 1) << body;
    EXPECT_EQ(rig_.dir.read("pipeline-config.json"), stored_) << body;
    EXPECT_EQ(rig_.config.get().TriggerMode, "rising") << body;
    EXPECT_EQ(rig_.config.get().IlmIntensity, 40) << body;
    rig_.log.clear();
  }
  std::string stored_;
};

// The bodies cover not JSON, an empty body and one value of the wrong type. After two LED query
// waits the board must still have received nothing.
TEST_F(RefusedSetConfigTest, UndecodableBodyChangesNothing) {
  for (const char* body : {"not json", "", R"({"ilm_intensity": "bright"})"}) {
    expectRefused(body, "OnKvor6SetConfig failed");
  }
  std::this_thread::sleep_for(rig_.timings.ledQueryWait * 2);
  EXPECT_EQ(rig_.board->receivedLines(), Lines{});
}

// The modes cover line ends, spaces, a tab, control bytes, 33 characters, a ';' and a path. Each
// one refuses the whole body, including its valid ilm_intensity 99.
TEST_F(RefusedSetConfigTest, TriggerModeThatIsNotOneTokenChangesNothing) {
  const std::string modes[] = {
      "rising\nset relay1 on",
      "rising\rset relay1 on",
      "rising edge",
      "rising\t",
      std::string("ris\x01ing"),
      "\x7f",
      std::string(33, 'r'),
      "rising;",
      "../rising",
  };
  for (const std::string& mode : modes) {
    Json body = Json::object();
    body["trigger_mode"] = mode;
    body["ilm_intensity"] = 99;
    expectRefused(body.dump(), "OnKvor6SetConfig refused");
  }
  std::this_thread::sleep_for(rig_.timings.ledQueryWait * 2);
  EXPECT_EQ(rig_.board->receivedLines(), Lines{});
}

// Letters, digits, '_' and '-' are accepted, up to 32 characters. A mode containing a line feed,
// or a command value containing one, never reaches the board.
TEST_F(EndpointsTest, TriggerModesOfOneTokenReachTheBoard) {
  for (const std::string& mode : {std::string("rising"), std::string("falling_edge"),
                                  std::string("both-2"), std::string(32, 'r')}) {
    rig_.board->clearReceived();
    rig_.lighting.programmer().setTriggerMode(mode, rig_.link.kvor6Serial());
    EXPECT_EQ(rig_.boardCommands(), Lines{"set trigger1_mode " + mode});
  }
  // A stored mode that is not one token is never sent, nor any line with a line end.
  rig_.board->clearReceived();
  rig_.lighting.programmer().setTriggerMode("rising\nset relay1 on", rig_.link.kvor6Serial());
  rig_.exchange.sendCommand(rig_.link.kvor6Serial(), "set led1", "1\nset relay1 on", "");
  EXPECT_EQ(rig_.board->receivedLines(), Lines{});
}

}  // namespace
}  // namespace activation
