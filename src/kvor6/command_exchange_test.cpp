// The command exchange: on a socket pair when no event loop reads (the bytes written, the
// deadline, the slot), and against the board simulator with a running event loop posting
// the replies (the prefix rule and the comparisons).
#include "kvor6/command_exchange.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "kvor6/device_info.h"
#include "kvor6/event_loop.h"
#include "kvor6/pipeline_client.h"
#include "kvor6/serial_link.h"
#include "support/kvor6_simulator.h"
#include "support/log_lines.h"
#include "support/socket_pair.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

using namespace std::chrono_literals;
using testing::Kvor6Simulator;
using testing::TempDir;

constexpr std::chrono::milliseconds kDeadline{10000};  // only a broken exchange waits this long

using testing::LogLines;
using testing::SocketPair;

Timings withDeadline(std::chrono::milliseconds deadline) {
  Timings timings = Timings{}.scaled(0.02);
  timings.commandDeadline = deadline;
  return timings;
}

TEST(CommandExchange, WithoutEventLoopWritesOneLineAndEndsAtTheDeadline) {
  struct Case {
    std::string command;
    std::string value;
    std::string written;
  } cases[] = {
      {"set relay1", "on", "set relay1 on\n"},
      {"get led1", "", "get led1\n"},
  };
  LogLines log;
  CommandExchange exchange(withDeadline(50ms));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    SocketPair pair;
    exchange.setLastCommand("led2", "1");  // a reply to something else
    EXPECT_FALSE(
        exchange.sendCommandAndCompareResponse(pair.port, c.command, c.value, "", "led2", "1"));
    EXPECT_EQ(pair.received(), c.written);
    const std::string text = c.written.substr(0, c.written.size() - 1);
    EXPECT_EQ(log.count(text + " - deadline reached"), 1);
    EXPECT_EQ(log.count(text + " - response received"), 0);
    EXPECT_EQ(exchange.getLastCommand(), "");
    EXPECT_EQ(exchange.getLastValue(), "");
  }
}

TEST(CommandExchange, FailedWriteEmptiesTheSlotAndGivesFalse) {
  LogLines log;
  CommandExchange exchange(withDeadline(50ms));
  SocketPair pair;
  pair.port->close();
  for (const std::shared_ptr<SerialPort>& port : {pair.port, std::shared_ptr<SerialPort>()}) {
    SCOPED_TRACE(port ? "closed port" : "no port");
    log.clear();
    exchange.setLastCommand("set relay1 on", "ok");
    EXPECT_FALSE(exchange.sendCommandAndCompareResponse(port, "set relay1", "on", "",
                                                        "set relay1 on", "ok"));
    EXPECT_EQ(log.countPrefix("Failed to execute KVOR6 command set relay1 on: "), 1);
    EXPECT_EQ(exchange.getLastCommand(), "");
  }
}

TEST(CommandExchange, ReplyAlreadyInTheSlotEndsTheWaitAtOnce) {
  LogLines log;
  CommandExchange exchange(withDeadline(60s));
  SocketPair pair;
  exchange.setLastCommand("set relay1 on", "ok");
  auto result = std::async(std::launch::async, [&] {
    return exchange.sendCommandAndCompareResponse(pair.port, "set relay1", "on", "",
                                                  "set relay1 on", "ok");
  });
  ASSERT_EQ(result.wait_for(kDeadline), std::future_status::ready);
  EXPECT_TRUE(result.get());
  EXPECT_EQ(log.count("set relay1 on - response received"), 1);
  EXPECT_EQ(exchange.getLastCommand(), "");
}

// The exchange as normal operation runs it: the event loop reads the simulator's replies
// and posts them in the slot.
class ExchangeWithBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    loop.setInit([this](const LoopToken&) -> std::unique_ptr<LineReader> {
      auto port = SerialPort::open(board.linkPath());
      if (!port.ok()) return nullptr;
      link.setKvor6Serial(*port);
      connected.set_value();
      return std::make_unique<LineReader>(*port);
    });
    link.kvorEnabled = true;
    loop.start();
    // Replies sent from now on wait in the node for the loop's reader.
    ASSERT_EQ(connected.get_future().wait_for(kDeadline), std::future_status::ready);
  }

  LogLines log;
  TempDir dir;
  Kvor6Simulator board{{.linkPath = dir.file("ttyACM0")}};
  Timings timings = withDeadline(kDeadline);
  SerialLink link{dir.file("ttyACM"), timings};
  CommandExchange exchange{timings};
  PipelineClient pipeline{"127.0.0.1:1", timings};
  DeviceInfoStore deviceInfo{dir.file("deviceInfo"), std::chrono::system_clock::now()};
  std::promise<void> connected;  // by the loop's only initialisation
  EventLoop loop{link, exchange, pipeline, deviceInfo};
};

TEST_F(ExchangeWithBoard, ReplyEndsTheWaitAndIsComparedWhenAsked) {
  struct Case {
    std::string command, value, check, commandCompare, valueCompare;
    bool regEx;
    std::optional<std::string> reply;  // the board's own answer when none
    bool expected;
  } cases[] = {
      // The check is a prefix: "led1" ends on the reply header "led1_int".
      {"get led1", "", "led1", "", "", false, "led1_int: 5", false},
      // A reply with another header does not end the wait.
      {"get led1", "", "led1", "led1", "1", false, "led2: 0\nled1: 1", true},
      {"set led1_int", "80", "", "set led1_int 80", "ok", false, std::nullopt, true},
      {"set led1_int", "80", "", "set led1_int 80", "ok", false, "set led1_int 80:error", false},
      {"set led1_int", "80", "", "set led1_int 80", "", false, std::nullopt, false},
      {"get version", "", "version", "version", kVersionPattern, true, std::nullopt, true},
      {"get version", "", "version", "version", kVersionPattern, true, "version: beta", false},
      {"get version", "", "version", "firmware", kVersionPattern, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::string text = c.value.empty() ? c.command : c.command + " " + c.value;
    SCOPED_TRACE(text + " / " + c.reply.value_or("<board>"));
    log.clear();
    if (c.reply) {
      board.setReply(text, c.reply);
    } else {
      board.clearReply(text);
    }
    EXPECT_EQ(
        exchange.sendCommandAndCompareResponseRegEx(link.kvor6Serial(), c.command, c.value, c.check,
                                                    c.commandCompare, c.valueCompare, c.regEx),
        c.expected);
    EXPECT_EQ(log.count(text + " - response received"), 1);
    EXPECT_EQ(exchange.getLastCommand(), "");
    EXPECT_EQ(exchange.getLastValue(), "");
  }
}

}  // namespace
}  // namespace activation
