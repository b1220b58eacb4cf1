// The controller board's lines as normal operation reads them: the bytes arrive on a
// connection (a socket pair here), the line reader cuts them into lines with a read size
// the input's first byte chooses, and the event loop's dispatch handles every whole line:
// trigger events and tags (forwarded to a pipeline address that refuses connections at
// once), device information (stored in the scratch directory), LED and illumination
// states, and replies posted in the command exchange's last-reply slot.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/timings.h"
#include "fuzz_support.h"
#include "kvor6/command_exchange.h"
#include "kvor6/device_info.h"
#include "kvor6/event_loop.h"
#include "kvor6/line_text.h"
#include "kvor6/pipeline_client.h"
#include "kvor6/serial_link.h"
#include "kvor6/serial_port.h"

using namespace activation;

namespace {

// A connection never holds more before it is read than a socket pair takes at once.
constexpr size_t kMaxInput = 32 * 1024;

// "127.0.0.1:<port>" of a port bound here and never listened on: connections to it are
// refused at once, and no other process can take it while this one runs.
std::string refusingAddress() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  fuzz::require(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                "cannot reserve a loopback port");
  return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));  // fd stays open for good
}

struct Board {
  Timings timings;
  SerialLink link{"/nonexistent/ttyACM", timings};
  CommandExchange exchange{timings};
  PipelineClient pipeline{refusingAddress(), timings};
  DeviceInfoStore deviceInfo{fuzz::scratchDirectory() + "/deviceInfo",
                             std::chrono::system_clock::now()};
  EventLoop loop{link, exchange, pipeline, deviceInfo};
};

Board& board() {
  static Board instance;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  (void)board();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const size_t readSize = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  int fds[2];
  fuzz::require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
  fuzz::require(::write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
                "the board's bytes do not fit the connection");
  ::close(fds[1]);
  LineReader reader(SerialPort::adopt(fds[0], "fuzz"), readSize);

  Board& b = board();
  std::string seen;
  for (;;) {
    LineReader::Line line = reader.readLine();
    seen += line.text;
    if (!line.status.ok()) {
      fuzz::require(line.text.find('\n') == std::string::npos, "a failed read holds a line end");
      break;
    }
    fuzz::require(!line.text.empty() && line.text.find('\n') == line.text.size() - 1,
                  "a line is not one line ended by its line feed");
    b.loop.dispatch(line.text, std::chrono::system_clock::now());
    fuzz::require(isOneLine(b.exchange.getLastCommand()) && isOneLine(b.exchange.getLastValue()),
                  "a posted reply holds a control character");
  }
  fuzz::require(seen == bytes, "the lines are not the bytes the board sent");
  return 0;
}
