/*
 * Unit tests of the load test runner, plus one test of the time text it shows. The fixture swaps
 * "stress-ng" and "cat" for scripts and writes a "gputest" script under the store's directory. It
 * also opens a pipe whose write end every child inherits, so the test can tell when all load
 * processes have ended. Parameterised cases set the zone temperatures and a definition, press the
 * button, wait for a verdict, then check the arguments, the reaping, and the record and menu class
 * saved by one poll. Two more tests cover stopping and restarting by the button, and a missing
 * graphics program.
 */
#include "qc/load_test_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "qc/qc_test_store.h"
#include "qc/time_text.h"
#include "support/eventually.h"
#include "support/fake_programs.h"
#include "support/log_lines.h"

namespace activation {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

// Hours do not wrap at 24. For example, 25 * 3600 = 90000 s gives "25:00:00", and 3661 s = 1 h + 1
// min + 1 s.
TEST(TimeToString, HoursMinutesSecondsUnwrapped) {
  EXPECT_EQ(timeToString(0), "00:00:00");
  EXPECT_EQ(timeToString(59), "00:00:59");
  EXPECT_EQ(timeToString(3661), "01:01:01");
  EXPECT_EQ(timeToString(25 * 3600), "25:00:00");
}

// The load test with fake load programs (each a shell that starts a worker and waits, like
// the real ones), thermal zones read by a fake "cat" from files of the test, and a pipe
// whose write end every child inherits: the pipe reads end-of-file once no process of any
// load program is left.
class LoadTestRunnerTest : public ::testing::Test {
 protected:
  LoadTestRunnerTest() {
    setTemperatures("50000", "50000", "50000");
    // The script strips the zone path's prefix and its "/temp" suffix, so ".../thermal_zone1/temp"
    // reads the file "zone1". If the file can't be read, the script exits 1.
    programs_.scriptProgram("cat", R"(n=${1#/sys/devices/virtual/thermal/thermal_zone}
n=${n%/temp}
read -r v < ')" + qc_.dir.file("zone") +
                                       R"('$n || exit 1
echo "$v")");
    // Each fake stress-ng appends its shell's pid to "stress-pids" so stressReaped can check it
    // later. The background sleep plus wait gives the kill a grandchild to reach too.
    programs_.scriptProgram("stress-ng",
                            "echo $$ >> '" + qc_.dir.file("stress-pids") + "'\nsleep 1000 &\nwait");
    // The script appends its arguments to "args" in its working directory, which the test later
    // reads as "gputest/args".
    qc_.dir.write("gputest/gputest", "#!/bin/bash\necho \"$*\" >> args\nsleep 1000 &\nwait\n");
    ::chmod(qc_.dir.file("gputest/gputest").c_str(), 0755);
    int fds[2];
    // Both ends start close-on-exec, so the read end closes in every exec'd child. Only the write
    // end then has the flag cleared.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    workersRead_ = fds[0];
    workersWrite_ = fds[1];
    ::fcntl(workersWrite_, F_SETFD, 0);  // inherited by every child from now on
  }
  ~LoadTestRunnerTest() override {
    // The runner goes first, so its destructor kills the load programs while the pipe is still
    // open.
    runner_.reset();
    if (workersWrite_ >= 0) ::close(workersWrite_);
    ::close(workersRead_);
  }

  void setTemperatures(const std::string& ao, const std::string& cpu, const std::string& gpu) {
    qc_.dir.write("zone0", ao + "\n");
    qc_.dir.write("zone1", cpu + "\n");
    qc_.dir.write("zone2", gpu + "\n");
  }

  void configure(const std::string& definition) {
    qc_.dir.write("product/jetson_load.json", definition);
    runner_ = std::make_unique<LoadTestRunner>(qc_.store, Timings{}.scaled(0.01));
    // withLock holds the store lock, which readLoadTestConfig requires of its caller.
    Status read = qc_.store.withLock(
        [&](ProductState& state) { return runner_->readLoadTestConfig(&state.records.loadTest); });
    ASSERT_TRUE(read.ok()) << read.message();
  }

  void pressButton() {
    HttpReply reply;
    runner_->onLoadTest(HttpRequest{}, reply);
    // The load test handler answers with an empty body.
    EXPECT_EQ(reply.body(), "");
  }

  Json poll() {
    HttpReply reply;
    runner_->onLoadPollStatus(HttpRequest{}, reply);
    return *parseJson(reply.body());
  }

  std::string status() { return runner_->loadTestStatus().Status; }

  // Whether every process that inherited the pipe has ended (waits for it).
  bool workersGone() {
    // The test drops its own write end, or the pipe could never reach end-of-file. Nothing writes
    // to it, so "readable" within 10 s with a 0-byte read means end-of-file. A timeout gives
    // false.
    if (workersWrite_ >= 0) ::close(workersWrite_);
    workersWrite_ = -1;
    struct pollfd fd = {workersRead_, POLLIN, 0};
    if (::poll(&fd, 1, 10000) != 1) return false;
    char byte;
    return ::read(workersRead_, &byte, 1) == 0;
  }

  // Whether the stress-ng processes started so far are reaped (not even zombies).
  bool stressReaped() {
    std::string pids = qc_.dir.read("stress-pids");
    size_t start = 0;
    for (size_t end; (end = pids.find('\n', start)) != std::string::npos; start = end + 1) {
      pid_t pid = std::stoi(pids.substr(start, end - start));
      // kill with signal 0 succeeds while the process exists, even as a zombie. Any error other
      // than ESRCH also counts as not reaped.
      if (::kill(pid, 0) == 0 || errno != ESRCH) return false;
    }
    // start > 0 only if at least one pid line was read, so an empty file gives false.
    return start > 0;
  }

  testing::QcTestStore qc_;
  testing::FakePrograms programs_;
  testing::LogLines log_;
  int workersRead_ = -1;
  int workersWrite_ = -1;
  std::unique_ptr<LoadTestRunner> runner_;
};

// The temperatures are zone file text in millidegrees, and highest is the saved value in degrees.
// For example, "70500" becomes 70.5.
struct OutcomeCase {
  const char* name;
  const char* definition;
  const char* temperatures[3];
  const char* outcome;
  float highest;
};

// gtest prints the case by its name.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class LoadTestOutcome : public LoadTestRunnerTest,
                        public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(LoadTestOutcome, EndsKilledAndReapedWithTheVerdictSavedOnTheNextPoll) {
  const OutcomeCase& c = GetParam();
  setTemperatures(c.temperatures[0], c.temperatures[1], c.temperatures[2]);
  // The temperatures are written before configure, so the first monitor cycle already reads them.
  configure(c.definition);
  EXPECT_EQ(status(), "stopped");
  pressButton();
  ASSERT_TRUE(eventually([&] { return status() == "passed" || status() == "failed"; }));
  EXPECT_EQ(status(), c.outcome);
  EXPECT_TRUE(workersGone());
  EXPECT_TRUE(stressReaped());

  // The expected stress-ng arguments take the duration from the runner's own record.
  const std::string seconds = std::to_string(runner_->loadTest().TimeLength);
  EXPECT_EQ(programs_.calls("stress-ng"),
            (std::vector<std::vector<std::string>>{{"--matrix", "0", "-t", seconds}}));
  EXPECT_EQ(qc_.dir.read("gputest/args"), seconds + "\n");

  // The poll after the verdict is what saves productinfo.json and marks the menu item.
  Json reply = poll();
  EXPECT_EQ(reply["status"], c.outcome);
  Json saved = *parseJson(qc_.dir.read("product/productinfo.json"));
  EXPECT_EQ(saved["qc_tests"]["jetson_load"]["status"], c.outcome);
  EXPECT_EQ(saved["qc_tests"]["jetson_load"]["highestTemp"].get<float>(), c.highest);
  EXPECT_EQ(qc_.menuClass("jetson_load"), std::string("menu-item-") + c.outcome);
}

// With time_length 0, the first cycle ends the run. A case fails only when a reading is above
// max_temp: 80000 is 80.0, equal to the maximum, so it passes, while 80010 is 80.01, so it fails
// even in the cycle that ends the run. Without max_temp, "1" (0.001) is above the maximum and
// fails, and the highestTemp of 90 from the definition stays. Unreadable text and an empty file
// read as 0.
const OutcomeCase kOutcomes[] = {
    {"TimeOverPasses",
     R"({"max_temp": 80, "time_length": 0})",
     {"50000", "61000", "70500"},
     "passed",
     70.5f},
    {"EqualToMaximumPasses",
     R"({"max_temp": 80, "time_length": 0})",
     {"80000", "80000", "0"},
     "passed",
     80.0f},
    {"HundredthAboveFailsEvenInThePassingCycle",
     R"({"max_temp": 80, "time_length": 0})",
     {"50000", "80010", "50000"},
     "failed",
     80.01f},
    {"MissingMaximumFailsAboveZero",
     R"({"time_length": 600, "highestTemp": 90})",
     {"1", "0", "0"},
     "failed",
     90.0f},
    {"UnreadableSensorReadsZero",
     R"({"max_temp": 80, "time_length": 0})",
     {"hot", "", "50000"},
     "passed",
     50.0f},
};

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Runs, LoadTestOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadTestRunnerTest, ButtonStopsTheRunWithItsWorkersAndStartsAFullOne) {
  configure(R"({"max_temp": 80, "time_length": 100})");
  pressButton();
  // Starting happens within the request, so the status is "started" at once.
  ASSERT_EQ(status(), "started");
  ASSERT_TRUE(eventually([&] { return programs_.calls("stress-ng").size() == 1; }));
  // A CPU reading of 50 shows that at least one monitor cycle has run.
  ASSERT_TRUE(eventually([&] { return runner_->loadTestStatus().TempCPU == 50; }));
  EXPECT_EQ(poll()["status"], "started");
  EXPECT_TRUE(qc_.uploads().empty());  // no save while the test runs

  pressButton();
  EXPECT_EQ(status(), "stopped");
  EXPECT_TRUE(workersGone());
  EXPECT_TRUE(stressReaped());
  // Only the poll after stopping saves, giving one upload, and a stopped test leaves the plain
  // "menu-item" class.
  EXPECT_EQ(poll()["status"], "stopped");
  EXPECT_EQ(qc_.uploads().size(), 1u);
  EXPECT_EQ(qc_.menuClass("jetson_load"), "menu-item");

  pressButton();
  EXPECT_EQ(status(), "started");
  ASSERT_TRUE(
      eventually([&] { return runner_->loadTestStatus().RemainingTime.rfind("00:01:", 0) == 0; }));
  EXPECT_TRUE(eventually([&] { return programs_.calls("stress-ng").size() == 2; }));
}

TEST_F(LoadTestRunnerTest, WithoutTheGraphicsLoadNothingStartsAndTheProcessorLoadIsKilled) {
  configure(R"({"max_temp": 80, "time_length": 100})");
  ::unlink(qc_.dir.file("gputest/gputest").c_str());
  pressButton();
  EXPECT_EQ(status(), "stopped");
  EXPECT_EQ(log_.countPrefix("Failed to start cmd: "), 1);
  EXPECT_EQ(log_.count("Load test started"), 0);
  // The stress-ng started before the failure must have been killed too.
  EXPECT_TRUE(workersGone());
}

}  // namespace
}  // namespace activation
