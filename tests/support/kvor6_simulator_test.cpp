// Tests of the board simulator through its slave path, as the service sees it.
#include "support/kvor6_simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace activation::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kDeadline{5000};  // generous: only a broken simulator waits this long

// An open descriptor on the node, closed at the end of its scope.
class Node {
 public:
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. A failed
  // open leaves fd_ at -1, which isOpen() reports. Each open counts toward the simulator's open
  // count.
  explicit Node(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
  ~Node() {
    // Closing the last descriptor makes the simulator discard whatever was left unread.
    if (fd_ >= 0) ::close(fd_);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  void send(const std::string& bytes) {
    // A failed ASSERT here returns from send() alone; the test goes on but is marked failed.
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Bytes up to and including the next "\n"; what came so far when the deadline passes.
  std::string readLine(milliseconds deadline = kDeadline) {
    std::string line;
    // Reading one byte at a time never consumes bytes past the "\n", so the next line waits intact
    // for the next call. A timeout or failed read returns the partial line.
    while (line.empty() || line.back() != '\n') {
      if (!readable(deadline)) break;
      char c;
      if (::read(fd_, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }

  // Whatever arrives first, after waiting up to the deadline for it.
  std::string readAvailable(milliseconds deadline) {
    if (!readable(deadline)) return "";
    char buffer[256];
    // One read of up to 256 bytes: it may return fewer bytes than were sent.
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

  bool readable(milliseconds deadline) {
    pollfd p{fd_, POLLIN, 0};
    // poll also counts POLLHUP or POLLERR as ready, so after a hangup this is true and the
    // following read ends the loop.
    return ::poll(&p, 1, static_cast<int>(deadline.count())) == 1;
  }

 private:
  int fd_;
};

class Kvor6SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, giving each test its own directory so links never
    // collide.
    std::string pattern = fs::temp_directory_path() / "kvor6-sim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The dev/ directory does not exist yet, so this also checks that the simulator creates it. A
    // part number that differs from the default shows that the option is used.
    simulator_ = std::make_unique<Kvor6Simulator>(
        Kvor6Simulator::Options{.linkPath = dir_ / "dev" / "ttyACM0", .wembPartNumber = "WEMB7"});
  }
  void TearDown() override {
    // The simulator goes first, so its link and reader are gone before the directory is removed.
    simulator_.reset();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::unique_ptr<Kvor6Simulator> simulator_;
};

TEST_F(Kvor6SimulatorTest, AnswersVersionQueryWithHeaderColonVersion) {
  Node node(simulator_->linkPath());
  ASSERT_TRUE(node.isOpen());
  node.send("get version\n");
  EXPECT_EQ(node.readLine(), "version:1.18.5\n");
  EXPECT_EQ(simulator_->receivedLines(), std::vector<std::string>{"get version"});
}

TEST_F(Kvor6SimulatorTest, AnswersEachCommandAsTheBoardDoes) {
  struct Case {
    std::string sent;
    std::string answer;
  };
  // All cases run in order on one node. Stripped "\r\n", unknown names, the read-only version, a
  // set without a value and unknown commands are all covered; errors echo the line followed by ":
  // error".
  const Case cases[] = {
      {"get pn\n", "pn:KVOR6\n"},
      {"get wemb-pn\n", "wemb-pn:WEMB7\n"},
      {"get led1\r\n", "led1:0\n"},
      {"get trigger1_mode\n", "trigger1_mode:disabled\n"},
      {"set led1_int 80\n", "set led1_int 80: ok\n"},
      {"set trigger1_mode rising\n", "set trigger1_mode rising: ok\n"},
      {"send rs485 DeviceInfo=?\n", "send rs485 DeviceInfo=?: ok\n"},
      {"send wiegand 0b1011\n", "send wiegand 0b1011: ok\n"},
      {"set jwd_enable 1\n", "set jwd_enable 1: ok\n"},
      {"clear jwd\n", "clear jwd: ok\n"},
      {"get nosuch\n", "get nosuch: error\n"},
      {"set version 9.9\n", "set version 9.9: error\n"},
      {"set led1\n", "set led1: error\n"},
      {"reboot\n", "reboot: error\n"},
  };
  Node node(simulator_->linkPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    node.send(c.sent);
    EXPECT_EQ(node.readLine(), c.answer);
  }
  // The earlier set changed the stored value, while the rejected set left version unchanged.
  EXPECT_EQ(simulator_->value("trigger1_mode"), "rising");
  EXPECT_EQ(simulator_->value("version"), "1.18.5");
}

TEST_F(Kvor6SimulatorTest, SetChangesWhatGetReports) {
  Node node(simulator_->linkPath());
  // set accepts a name the board lacks and creates it, so a later get reports it.
  node.send("set x 1\n");
  EXPECT_EQ(node.readLine(), "set x 1: ok\n");
  node.send("get x\n");
  EXPECT_EQ(node.readLine(), "x:1\n");
  EXPECT_EQ(simulator_->value("x"), "1");

  simulator_->setValue("led1_mi", "on");
  node.send("get led1_mi\n");
  EXPECT_EQ(node.readLine(), "led1_mi:on\n");
}

TEST_F(Kvor6SimulatorTest, LinesSplitAcrossWritesAreOneLine) {
  Node node(simulator_->linkPath());
  // Two writes form one line: the simulator holds the partial bytes until "\n" and records the
  // line once.
  node.send("get ver");
  node.send("sion\n");
  EXPECT_EQ(node.readLine(), "version:1.18.5\n");
  EXPECT_EQ(simulator_->receivedLines(), std::vector<std::string>{"get version"});
}

TEST_F(Kvor6SimulatorTest, InjectedLinesAndRawBytesReachTheReader) {
  Node node(simulator_->linkPath());
  // The node is opened first, because inject() sends nothing while no process holds the node open.
  ASSERT_TRUE(simulator_->inject("event trigger 1"));
  EXPECT_EQ(node.readLine(), "event trigger 1\n");
  // With no "\n", readLine would wait out the deadline, so readAvailable takes the raw bytes, "\r"
  // included.
  ASSERT_TRUE(simulator_->write("version:1.18.5\r"));
  EXPECT_EQ(node.readAvailable(kDeadline), "version:1.18.5\r");
}

TEST_F(Kvor6SimulatorTest, DeviceInfoRequestIsFollowedByTheModulesAnswer) {
  simulator_->setDeviceInfo("LM2 rev3 ok");
  Node node(simulator_->linkPath());
  node.send("send rs485 DeviceInfo=?\n");
  EXPECT_EQ(node.readLine(), "send rs485 DeviceInfo=?: ok\n");
  // The module's answer follows the "ok" reply as a separate line, prefixed "rs485: DeviceInfo=".
  EXPECT_EQ(node.readLine(), "rs485: DeviceInfo=LM2 rev3 ok\n");
}

TEST_F(Kvor6SimulatorTest, KeepsAnsweringAcrossCloseAndReopen) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      Node node(simulator_->linkPath());
      node.send("get version\n");
      EXPECT_EQ(node.readLine(), "version:1.18.5\n");
    }
    // Waiting for the close to be seen keeps the next round's open from overlapping this one.
    EXPECT_TRUE(simulator_->waitForOpen(false, kDeadline));
  }
  EXPECT_EQ(simulator_->receivedLines().size(), 3u);
}

TEST_F(Kvor6SimulatorTest, NothingSentOrLeftUnreadSurvivesTheLastClose) {
  EXPECT_FALSE(simulator_->inject("event trigger 1"));  // nobody holds the node
  {
    Node node(simulator_->linkPath());
    node.send("set relay1 on\n");
    // Once the line is listed, its reply has been sent, so both the reply and the event are unread
    // at the close.
    ASSERT_TRUE(simulator_->waitForLine("set relay1 on", kDeadline));
    ASSERT_TRUE(simulator_->inject("event trigger 1"));
  }  // closed with the reply and the event unread
  // The close has been handled, so the unread bytes have been discarded.
  ASSERT_TRUE(simulator_->waitForOpen(false, kDeadline));

  Node node(simulator_->linkPath());
  node.send("get relay1\n");
  // The first line read is the new reply, not the stale reply or event. The value set on the old
  // connection persists.
  EXPECT_EQ(node.readLine(), "relay1:on\n");
}

TEST_F(Kvor6SimulatorTest, SilentNodeRecordsButAnswersNothing) {
  simulator_->setSilent(true);
  Node node(simulator_->linkPath());
  node.send("get version\n");
  ASSERT_TRUE(simulator_->waitForLine("get version", kDeadline));
  // A reply would have been sent before the line was recorded.
  EXPECT_FALSE(node.readable(milliseconds(200)));

  simulator_->setSilent(false);
  node.send("get version\n");
  EXPECT_EQ(node.readLine(), "version:1.18.5\n");
  // Only two lines are ever sent and "get pn" never is, so short deadlines are enough to see
  // false.
  EXPECT_TRUE(simulator_->waitForLineCount(2, kDeadline));
  EXPECT_FALSE(simulator_->waitForLineCount(3, milliseconds(50)));
  EXPECT_FALSE(simulator_->waitForLine("get pn", milliseconds(50)));
}

TEST_F(Kvor6SimulatorTest, OverriddenRepliesReplaceTheBoardsOwn) {
  simulator_->setReply("get version", "1.19");
  simulator_->setReply("get pn", std::nullopt);
  Node node(simulator_->linkPath());
  node.send("get pn\n");
  node.send("get version\n");
  // An override is sent verbatim with "\n", without the "version:" header.
  EXPECT_EQ(node.readLine(), "1.19\n");  // nothing came for "get pn" before it

  simulator_->clearReply("get pn");
  node.send("get pn\n");
  EXPECT_EQ(node.readLine(), "pn:KVOR6\n");
}

// Runs without the fixture, placing the link directly in an existing directory.
TEST(Kvor6Simulator, DestructorRemovesTheLink) {
  std::string pattern = fs::temp_directory_path() / "kvor6-sim-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path link = fs::path(pattern) / "ttyACM3";
  {
    Kvor6Simulator simulator({.linkPath = link});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path(simulator.slavePath()));
  }
  // symlink_status inspects the link itself; exists() would follow it and be false for a dangling
  // link left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace activation::testing
