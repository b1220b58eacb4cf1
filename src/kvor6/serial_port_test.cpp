#include "kvor6/serial_port.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/log_lines.h"
#include "support/socket_pair.h"

namespace activation {
namespace {

using namespace std::chrono_literals;

void sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    sent += static_cast<size_t>(n);
  }
}

// A board flooding bytes without line feeds: the overlong line is dropped (logged once) and
// the reader goes on with the next whole line.
TEST(LineReaderTest, OverlongLinesAreDroppedUpToTheirLineFeed) {
  testing::SocketPair pair;
  testing::LogLines log;
  LineReader reader(pair.port);
  std::thread board([&] { sendAll(pair.board, std::string(100 * 1024, 'x') + "\nled1: 1\n"); });
  auto line = reader.readLine(SerialPort::Clock::now() + 10s);
  board.join();
  EXPECT_TRUE(line.status.ok());
  EXPECT_EQ(line.text, "led1: 1\n");
  EXPECT_EQ(log.withPrefix("Line from pair longer than 4096 bytes without a line feed").size(), 1u);
}

// The deadline holds while bytes keep arriving: the reader gives up although the board is
// still sending.
TEST(LineReaderTest, TheDeadlineHoldsWhileBytesKeepArriving) {
  testing::SocketPair pair;
  LineReader reader(pair.port);
  std::atomic<bool> stop{false};
  std::atomic<bool> boardSending{true};
  std::thread board([&] {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!stop.load() && std::chrono::steady_clock::now() < end) {
      if (::send(pair.board, "y", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(1ms);
    }
    boardSending.store(false);
  });
  auto line = reader.readLine(SerialPort::Clock::now() + 100ms);
  const bool stillSending = boardSending.load();
  stop.store(true);
  board.join();
  EXPECT_TRUE(line.timedOut);
  EXPECT_TRUE(stillSending) << "the reader waited for the board to stop";
}

// A board that stops reading: a write fails at its limit instead of blocking forever.
TEST(SerialPortTest, AWriteToABoardThatDoesNotReadFailsAtItsLimit) {
  testing::SocketPair pair;
  // A byte at a time, so that a full line makes the write wait rather than fall short.
  Status status;
  for (int i = 0; i < 10'000'000 && status.ok(); ++i) status = pair.port->write("z", 50ms);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("timed out"), std::string::npos) << status.message();
}

}  // namespace
}  // namespace activation
