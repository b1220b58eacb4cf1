#include "lighting/led_programming.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/controller_rig.h"

namespace activation {
namespace {

using Lines = std::vector<std::string>;

// A running link whose event loop only connects and reads, so that nothing but the test
// programs the lights.
class LedProgrammingTest : public ::testing::Test {
 protected:
  LedProgrammingTest() { EXPECT_TRUE(rig_.startReading()); }

  Lines run(const std::string& mode, const PipelineConfig& config) {
    rig_.board->clearReceived();
    rig_.lighting.programmer().setLedMode(mode, config, rig_.link.kvor6Serial());
    return rig_.boardCommands();
  }

  // Firmware without the watchdog protocol, so that no watchdog line mixes in.
  testing::ControllerRig rig_{0.05, "1.18.4", /*lifecycleInit=*/false};
  PipelineConfig config_ = withDefaults(PipelineConfig{});
};

TEST_F(LedProgrammingTest, FirstRunSendsLed1SettingsThenOnlyDifferences) {
  rig_.board->setValue("led2", "1");
  rig_.board->setValue("ilm1", "1");
  EXPECT_EQ(run("off", config_),
            (Lines{"get version", "set led1_int 100", "set led1 1", "set led1_af 0",
                   "set led1_mi 1", "get ilm2", "get ilm2_int", "get ilm1", "get ilm1_int",
                   "get led2", "get led2_int", "set led2 0", "set ilm1 0"}));
  LedProgrammer& programmer = rig_.lighting.programmer();
  EXPECT_FALSE(programmer.led1IntFirstRun || programmer.led1FirstRun || programmer.led1AfFirstRun ||
               programmer.led1MiFirstRun);

  // The board reports led1_mi as "1", which the state reads as not "on": it is sent again.
  EXPECT_EQ(run("off", config_), (Lines{"get version", "get led1", "get led1_af", "get led1_mi",
                                        "get led1_int", "set led1_mi 1", "get ilm2", "get ilm2_int",
                                        "get ilm1", "get ilm1_int", "get led2", "get led2_int"}));
  rig_.board->setValue("led1_mi", "on");
  Lines third = run("off", config_);
  EXPECT_EQ(std::count(third.begin(), third.end(), "set led1_mi 1"), 0);
}

TEST_F(LedProgrammingTest, OnModeSetsTheIlluminationIntensity) {
  for (const char* name : {"led2", "ilm1", "ilm2"}) rig_.board->setValue(name, "1");
  for (const char* name : {"led2_int", "ilm1_int", "ilm2_int"}) rig_.board->setValue(name, "100");
  config_.IlmIntensity = 80;
  Lines commands = run("on", config_);
  Lines sets;
  for (const std::string& line : commands) {
    if (line.rfind("set led2", 0) == 0 || line.rfind("set ilm", 0) == 0) sets.push_back(line);
  }
  EXPECT_EQ(sets, (Lines{"set ilm2_int 80", "set ilm1_int 80"}));
}

TEST_F(LedProgrammingTest, LinkDownSendsOnlyLed1Queries) {
  LedProgrammer& programmer = rig_.lighting.programmer();
  for (auto* flag : {&programmer.led1IntFirstRun, &programmer.led1FirstRun,
                     &programmer.led1AfFirstRun, &programmer.led1MiFirstRun}) {
    flag->store(false);
  }
  rig_.link.kvorEnabled.store(false);
  EXPECT_EQ(run("on", config_), (Lines{"get led1", "get led1_af", "get led1_mi", "get led1_int"}));
}

TEST_F(LedProgrammingTest, TriggerModeNeedsTheLinkOrATest) {
  LedProgrammer& programmer = rig_.lighting.programmer();
  auto send = [&](const std::string& mode) {
    rig_.board->clearReceived();
    programmer.setTriggerMode(mode, rig_.link.kvor6Serial());
    return rig_.boardCommands();
  };
  EXPECT_EQ(send("rising"), Lines{"set trigger1_mode rising"});
  EXPECT_EQ(send(""), Lines{"set trigger1_mode off"});
  rig_.link.kvorEnabled.store(false);
  EXPECT_EQ(send("rising"), Lines{});
  rig_.link.kvorTestEnabled.store(true);
  EXPECT_EQ(send("disabled"), Lines{"set trigger1_mode disabled"});
}

TEST_F(LedProgrammingTest, ThirdFailedLivenessCheckResetsAndTheLinkRunsAgain) {
  rig_.board->setReply("get version", std::nullopt);
  // The reset script "repairs" the board: once it has run, the board answers again.
  std::jthread repair([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (rig_.log.waitFor("ResetKvor6 called", std::chrono::milliseconds(20))) {
        rig_.board->clearReply("get version");
        return;
      }
    }
  });
  for (int run = 1; run <= 3; ++run) {
    rig_.lighting.programmer().setLedMode("off", config_, rig_.link.kvor6Serial());
    EXPECT_EQ(rig_.log.count("ResetKvor6 called"), run == 3 ? 1 : 0) << run;
  }
  int resets = 0;
  for (const auto& call : rig_.programs.calls("sudo")) {
    if (call == Lines{"kvor6_firmware/reset-kvor.sh"}) ++resets;
  }
  EXPECT_EQ(resets, 1);
  // The recovery enabled the link again: a new loop reads the board.
  EXPECT_EQ(rig_.log.count("enableKvor6 called"), 1);
  EXPECT_TRUE(rig_.link.kvorEnabled.load());
  EXPECT_TRUE(rig_.waitUntilReading());
  // Read once the new loop has connected (its connection loop counts while it connects).
  EXPECT_EQ(rig_.link.checkKvorFailCount.load(), 0);
}

}  // namespace
}  // namespace activation
