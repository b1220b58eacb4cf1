/*
 * Tests of the process runner: a program found through PATH gets its arguments exactly as given,
 * output and exit status are captured, a working directory and a missing program are handled, and
 * a time limit ends the program together with whatever it started.
 */
#include "core/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/fake_programs.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

TEST(Process, RunsByNameThroughPathWithArgumentsNoShellSees) {
  testing::FakePrograms fakes;
  fakes.recordingProgram("hostnamectl");
  // Quotes, a semicolon, $(...) and backticks: the recorded argument vector equals this string
  // only if no shell split or expanded it.
  const std::string hostile = "OBX-1 2'\"; $(touch x) `id`";
  auto result = runProcess({"hostnamectl", {"set-hostname", hostile}, ""});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->exitStatus, 0);
  EXPECT_EQ(fakes.calls("hostnamectl"),
            (std::vector<std::vector<std::string>>{{"set-hostname", hostile}}));
}

TEST(Process, CapturesOutputsAndExitStatus) {
  auto result = runShell("echo out; echo err >&2; exit 3");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->out, "out\n");
  EXPECT_EQ(result->err, "err\n");
  EXPECT_EQ(result->exitStatus, 3);
  // exitError words a plain nonzero exit as "exit status N"; the time-limit test below expects the
  // other wording.
  EXPECT_EQ(exitError(*result).message(), "exit status 3");
}

TEST(Process, WorkingDirectoryAndMissingProgram) {
  auto pwd = runProcess({"pwd", {}, "/tmp"});
  ASSERT_TRUE(pwd.ok());
  EXPECT_EQ(pwd->out, "/tmp\n");
  auto missing = runProcess({"no-such-program-anywhere", {}, ""});
  EXPECT_FALSE(missing.ok());
}

// At its time limit the program and whatever it started are killed: a program that keeps
// its output open, one that closed it, and a grandchild that holds the pipes.
TEST(Process, TheTimeLimitKillsTheProgramAndWhatItStarted) {
  testing::TempDir dir;
  const std::string marker = dir.file("grandchild-lived");
  const std::string lines[] = {
      "sleep 30",
      "exec >/dev/null 2>&1; sleep 30",
      "(sleep 2; touch " + marker + ") & sleep 30",
  };
  for (const std::string& line : lines) {
    auto result = runProcess({"bash", {"-c", line}, "", std::chrono::milliseconds(200)});
    ASSERT_TRUE(result.ok()) << line;
    EXPECT_TRUE(result->timedOut) << line;
    // 128 + 9 is the status reported for a program ended by SIGKILL, signal 9, which the message
    // below spells as 137.
    EXPECT_EQ(result->exitStatus, 128 + 9) << line;
    EXPECT_EQ(exitError(*result).message(), "killed at its time limit, exit status 137");
  }
  // Waits past the grandchild's 2 s delay with a margin: if the kill had missed the grandchild,
  // the marker file would exist by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the grandchild's 2 s
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the grandchild outlived the limit";
}

}  // namespace
}  // namespace activation
