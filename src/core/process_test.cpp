#include "core/process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_programs.h"

namespace activation {
namespace {

TEST(Process, RunsByNameThroughPathWithArgumentsNoShellSees) {
  testing::FakePrograms fakes;
  fakes.recordingProgram("hostnamectl");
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
  EXPECT_EQ(exitError(*result).message(), "exit status 3");
}

TEST(Process, WorkingDirectoryAndMissingProgram) {
  auto pwd = runProcess({"pwd", {}, "/tmp"});
  ASSERT_TRUE(pwd.ok());
  EXPECT_EQ(pwd->out, "/tmp\n");
  auto missing = runProcess({"no-such-program-anywhere", {}, ""});
  EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace activation
