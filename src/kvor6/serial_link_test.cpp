// The serial link on a board simulator and on socket pairs: the reply reader's first-line
// rule, finding the board among the nodes, the retrying connection with its resets, and the
// stop.
#include "kvor6/serial_link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "support/fake_programs.h"
#include "support/kvor6_simulator.h"
#include "support/log_lines.h"
#include "support/socket_pair.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

using namespace std::chrono_literals;
using testing::FakePrograms;
using testing::Kvor6Simulator;
using testing::TempDir;

constexpr std::chrono::milliseconds kDeadline{10000};  // only a broken link waits this long

using testing::LogLines;
using testing::SocketPair;

// Scaled waits; the reply reader's limit stays long enough for a loaded machine, since a
// board that answers ends the probe at once anyway.
Timings quickTimings() {
  Timings timings = Timings{}.scaled(0.02);
  timings.replyReaderLimit = 2000ms;
  return timings;
}

// These are the stty words the link must pass after "-F" and the node, in this exact order. The
// recorded call is compared word for word, so any reordering in the link fails the test.
const std::vector<std::string> kLineSettings = {
    "cs8",      "115200",  "ignbrk",  "-brkint", "-icrnl",  "-imaxbel", "-opost",
    "-onlcr",   "-isig",   "-icanon", "-iexten", "-echo",   "-echoe",   "-echok",
    "-echoctl", "-echoke", "noflsh",  "-ixon",   "-crtscts"};

class SerialLinkTest : public ::testing::Test {
 protected:
  SerialLinkTest() {
    // sudo and stty are replaced by recording programs. The chmod, the line setup and the reset
    // script become inspectable argument lists instead of touching the system.
    programs.recordingProgram("sudo");
    programs.recordingProgram("stty");
  }

  // Nodes live in the temporary directory under the same prefix the link uses. For example, n = 3
  // gives the path ending in ttyACM3.
  std::string node(int n) const { return dir.file("ttyACM") + std::to_string(n); }
  std::unique_ptr<Kvor6Simulator> boardOn(int n) {
    return std::make_unique<Kvor6Simulator>(Kvor6Simulator::Options{.linkPath = node(n)});
  }
  std::vector<std::string> sttyArguments(int n) const {
    std::vector<std::string> arguments = {"-F", node(n)};
    arguments.insert(arguments.end(), kLineSettings.begin(), kLineSettings.end());
    return arguments;
  }

  // Members are built in declaration order. Log capture and the directory therefore exist before
  // the link is built from the directory's path, and they outlive it on destruction.
  LogLines log;
  TempDir dir;
  FakePrograms programs;
  Timings timings = quickTimings();
  SerialLink link{dir.file("ttyACM"), timings};
};

TEST_F(SerialLinkTest, ReplyReaderIsDecidedByTheFirstLine) {
  // The expected values pin the probe's rules. "\tversion:  2.0 \r\n" gives "2.0", so outer
  // whitespace, the CR and the space after the colon are dropped. A space before the colon gives
  // "". A first line of "hello" makes a valid second line irrelevant. "1.18.5 " fails the anchored
  // pattern.
  struct Case {
    std::string sent;
    std::string delivered;
  } cases[] = {
      {"version:1.18.5\r\n", "1.18.5"},
      {"\tversion:  2.0 \r\n", "2.0"},
      {"version : 1.18.5\n", ""},
      {"1.18.5\n", "1.18.5"},
      {"version:\n", ""},
      {"hello\nversion:1.18.5\n", ""},
      {"versions:1.18.5\n", ""},
      {"1.18.5 \n", ""},
  };
  // Each case gets a fresh socket pair and reader, so no leftover byte or delivery from one case
  // can decide the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    SocketPair pair;
    ReplyReader reader(link, pair.port, kVersionHeader, kVersionPattern);
    // The reader's thread is already running here, so the reply arrives while it waits, as it
    // would from a board.
    pair.send(c.sent);
    EXPECT_EQ(reader.result(), c.delivered);
  }
}

TEST_F(SerialLinkTest, ReplyReaderGivesUpAtItsLimitOnSilenceAndOnReadFailure) {
  Timings t = quickTimings();
  // A 100 ms limit keeps both the silent and the closed runs short.
  t.replyReaderLimit = 100ms;
  SerialLink shortLink(dir.file("ttyACM"), t);
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "silent");
    log.clear();
    SocketPair pair;
    // Closing first makes every read fail at once. The expectations still require exactly one
    // timeout line, so a read failure is logged and the reader keeps trying until its limit.
    if (closed) pair.port->close();
    ReplyReader reader(shortLink, pair.port, kVersionHeader, kVersionPattern);
    EXPECT_EQ(reader.result(), "");
    EXPECT_EQ(log.count("Timeout reached, stopping serial read."), 1);
    // Giving up also clears the link's read routine flag.
    EXPECT_FALSE(shortLink.kvor6ReadRoutineEnabled());
    EXPECT_EQ(log.withPrefix("Failed to read from serial port: ").empty(), !closed);
  }
}

TEST_F(SerialLinkTest, WithoutNodesEveryNumberIsReportedMissing) {
  EXPECT_EQ(link.connectToSerial(), nullptr);
  std::vector<std::string> missing;
  // All eleven numbers, 0 through 10, must be reported in order.
  for (int n = 0; n <= 10; ++n) missing.push_back("Port " + node(n) + " does not exist");
  EXPECT_EQ(log.withPrefix("Port "), missing);
  // Nothing was opened, so nothing was waited for.
  EXPECT_TRUE(programs.calls("sudo").empty());
  EXPECT_EQ(log.count("connectToSerial called"), 1);
  EXPECT_TRUE(log.withPrefix("Open serial").empty());
}

TEST_F(SerialLinkTest, VersionReplyIsAcceptedAndDecidesTheWatchdog) {
  struct Case {
    std::string reply;
    bool runJwd;
  } cases[] = {
      {"version:1.18.4", false}, {"version:1.18.5", true}, {"version: 2.0", true}, {"1.19", true},
      {"version:1.9", false},
  };
  auto board = boardOn(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    board->setReply("get version", c.reply);
    // The flag starts opposite to the expected value, so the check proves connectToSerial wrote it
    // rather than leaving it unchanged.
    link.runJwd = !c.runJwd;
    std::shared_ptr<SerialPort> port = link.connectToSerial();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->name(), node(0));
    EXPECT_EQ(link.runJwd.load(), c.runJwd);
    // The port is closed so that the next case can open the node anew.
    port->close();
  }
  const size_t attempts = std::size(cases);
  EXPECT_EQ(log.count(node(0) + " connected"), static_cast<int>(attempts));
  // Each connection sends exactly one probe line and runs chmod and stty once, so every list has
  // one entry per case.
  EXPECT_EQ(board->receivedLines(), std::vector<std::string>(attempts, "get version"));
  EXPECT_EQ(programs.calls("sudo"),
            std::vector<std::vector<std::string>>(attempts, {"chmod", "o+rw", node(0)}));
  EXPECT_EQ(programs.calls("stty"),
            std::vector<std::vector<std::string>>(attempts, sttyArguments(0)));
}

TEST_F(SerialLinkTest, InvalidVersionReplyClosesTheNodeAndTriesTheNext) {
  auto first = boardOn(0);
  auto second = boardOn(1);
  for (std::string reply : {"version:", "hello", "version : 1.18.5"}) {
    SCOPED_TRACE(reply);
    log.clear();
    first->setReply("get version", reply);
    std::shared_ptr<SerialPort> port = link.connectToSerial();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->name(), node(1));
    EXPECT_EQ(log.count("Invalid response \u2014 closing serial"), 1);
    EXPECT_EQ(log.count(node(1) + " connected"), 1);
    // The first board must observe its connection closed, which shows that the rejected node is
    // not left open.
    EXPECT_TRUE(first->waitForOpen(false, kDeadline));
    port->close();
  }
}

TEST_F(SerialLinkTest, RegularFileAtANodeIsSkipped) {
  // An empty regular file takes the place of node 0.
  dir.write("ttyACM0", "");
  auto board = boardOn(1);
  std::shared_ptr<SerialPort> port = link.connectToSerial();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->name(), node(1));
  EXPECT_EQ(log.count(node(0) + " exists but is not a device node \u2014 skipping"), 1);
  // The skipped file never gets a chmod; only node 1 does.
  EXPECT_EQ(programs.calls("sudo"),
            (std::vector<std::vector<std::string>>{{"chmod", "o+rw", node(1)}}));
}

TEST_F(SerialLinkTest, SilentNodeIsGivenUpAtTheReplyLimit) {
  Timings t = quickTimings();
  // The 200 ms limit bounds the wait on the silent board before the link moves on.
  t.replyReaderLimit = 200ms;
  SerialLink shortLink(dir.file("ttyACM"), t);
  auto silent = boardOn(0);
  silent->setSilent(true);
  auto answering = boardOn(1);
  std::shared_ptr<SerialPort> port = shortLink.connectToSerial();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->name(), node(1));
  // The silent board did receive the probe, so the node was opened and written before being given
  // up.
  EXPECT_EQ(silent->receivedLines(), std::vector<std::string>{"get version"});
  EXPECT_EQ(log.count("Timeout reached, stopping serial read."), 1);
  EXPECT_EQ(log.count("Invalid response \u2014 closing serial"), 1);
}

TEST_F(SerialLinkTest, ConnectLoopResetsAfterTheSecondThenEveryThirdFailedAttempt) {
  LoopGenerations generations;
  LoopToken token(generations, generations.next());
  // The flag starts as true, so reading false afterwards shows that the loop itself returned
  // false.
  bool connected = true;
  std::jthread loop([&] { connected = link.runConnectSerialLoop(token); });
  // No board exists, so every attempt fails. Waiting for the third reset is enough to fill the
  // first eleven positions of the order string.
  ASSERT_TRUE(log.waitFor("ResetKvor6 called", 3, kDeadline));
  generations.next();  // abandons the loop, which ends at its next wait or attempt
  loop.join();
  EXPECT_FALSE(connected);
  EXPECT_EQ(link.kvor6Serial(), nullptr);

  // A: a failed attempt; R: a run of the reset script.
  std::string order;
  for (const std::string& line : log.lines()) {
    if (line == "after connectToSerial") order += 'A';
    if (line == "sudo kvor6_firmware/reset-kvor.sh") order += 'R';
  }
  // The first eleven entries trace the rule: a reset follows the second failure and then every
  // third failure.
  EXPECT_EQ(order.substr(0, 11), "AARAAARAAAR");
  const auto resets = std::count(order.begin(), order.end(), 'R');
  // Each logged reset must match one actual sudo run of the script.
  const auto calls = programs.calls("sudo");
  EXPECT_EQ(std::count(calls.begin(), calls.end(),
                       std::vector<std::string>{"kvor6_firmware/reset-kvor.sh"}),
            resets);
  // The prefix is matched exactly as the link logs it.
  std::vector<std::string> counts = log.withPrefix("checkKvorFaileCount==");
  ASSERT_GE(counts.size(), 5u);
  counts.resize(5);
  // The first five logged counts are pinned in this order: 2, 3, 1, 2, 3.
  EXPECT_EQ(counts, (std::vector<std::string>{"checkKvorFaileCount==2", "checkKvorFaileCount==3",
                                              "checkKvorFaileCount==1", "checkKvorFaileCount==2",
                                              "checkKvorFaileCount==3"}));
}

TEST_F(SerialLinkTest, StopClearsTheFlagsRaisesTheWatchdogOnceAndClosesOnlyTheGivenPort) {
  SocketPair current;
  // The stored connection must survive both stops, since only the port passed to stopKvor6 is
  // closed.
  link.setKvor6Serial(current.port);
  auto watchdog = std::make_shared<StopSignal>();
  link.setWatchdogQuit(watchdog);
  for (bool givePort : {true, false}) {
    SCOPED_TRACE(givePort ? "with a port" : "without a port");
    SocketPair given;
    link.kvorEnabled = true;
    link.runJwd = true;
    link.startReadRoutine();
    // A delay of 0 ms keeps the test free of the stop's wait.
    link.stopKvor6(givePort ? given.port : nullptr, 0ms);
    EXPECT_FALSE(link.kvorEnabled.load());
    EXPECT_FALSE(link.runJwd.load());
    EXPECT_FALSE(link.kvor6ReadRoutineEnabled());
    EXPECT_EQ(given.port->isClosed(), givePort);
    EXPECT_FALSE(current.port->isClosed());
    // The first stop raised the signal and forgot it, so no later stop raises it again.
    EXPECT_TRUE(watchdog->raised());
    EXPECT_FALSE(link.hasWatchdogQuit());
  }
  // One log line per stop, for the two iterations.
  EXPECT_EQ(log.count("stopKvor6 called"), 2);
}

}  // namespace
}  // namespace activation
