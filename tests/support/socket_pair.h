// A serial connection whose other end the test holds: one end of a socket pair as the
// service's SerialPort, the other as the board's side, to read the exact bytes written and to
// send lines without a simulator.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "kvor6/serial_port.h"

namespace activation::testing {

struct SocketPair {
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    port = SerialPort::adopt(fds[0], "pair");
    board = fds[1];
  }
  ~SocketPair() { ::close(board); }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  // Every byte written to the port so far and not yet read here.
  std::string received() const {
    std::string bytes;
    char buffer[256];
    ssize_t n;
    while ((n = ::recv(board, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(board, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  std::shared_ptr<SerialPort> port;
  int board = -1;
};

}  // namespace activation::testing
