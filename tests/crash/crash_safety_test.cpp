// The service's records against SIGKILL at random moments: a child saves the product
// record, the pipeline configuration and the measured parameters in a loop and is killed a
// thousand times; after each kill every file there parses and holds one whole generation.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "check/actual_param_store.h"
#include "config/pipeline_config.h"
#include "core/files.h"
#include "product/product_record.h"
#include "support/temp_dir.h"

extern char** environ;

namespace activation {
namespace {

constexpr int kKills = 1000;

// Starts save_loop on `dir`, lets it run `micros`, kills it and waits for it.
void runAndKill(const std::string& dir, int micros) {
  std::string program = SAVE_LOOP_BINARY;
  char* argv[] = {program.data(), const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // It ran until killed: a save that failed would have ended it first.
  ASSERT_TRUE(WIFSIGNALED(status)) << "save_loop ended by itself with " << status;
}

TEST(CrashSafety, EveryRecordIsWholeAfterEachOfAThousandKills) {
  testing::TempDir dir;
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> pause(500, 15000);  // microseconds
  const std::regex serial("SN[0-9]+"), mode("mode[0-9]+"), value("v[0-9]+");
  int checked = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    ASSERT_NO_FATAL_FAILURE(runAndKill(dir.path(), pause(random)));
    // Files not written yet (a kill before the first save) are fine; written ones are whole.
    auto record = readFile(dir.file("product/productinfo.json"));
    if (record.ok()) {
      auto info = decodeProductInfo(*record);
      ASSERT_TRUE(info.ok()) << "kill " << kill << ": " << *record;
      ASSERT_TRUE(std::regex_match(info->SerialNumber, serial)) << *record;
      ++checked;
    }
    auto configText = readFile(dir.file("pipeline-config.json"));
    if (configText.ok()) {
      auto [config, status] = decodePipelineConfig(*configText);
      ASSERT_TRUE(status.ok()) << "kill " << kill << ": " << *configText;
      ASSERT_TRUE(std::regex_match(config.TriggerMode, mode)) << *configText;
    }
    ActualParamStore params(dir.file("actualparams.json"));
    if (readFile(dir.file("actualparams.json")).ok()) {
      ASSERT_TRUE(params.readActualParams().ok()) << "kill " << kill;
      ASSERT_EQ(params.actualParams().size(), 1u);
      ASSERT_TRUE(std::regex_match(params.actualParams()[0].ParamValue, value));
    }
  }
  EXPECT_GT(checked, kKills / 2);  // most kills came after the first save
}

}  // namespace
}  // namespace activation
