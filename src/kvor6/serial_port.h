// A serial connection to the controller board: an open read-write descriptor on its device
// node. close() makes a read or write that waits on it in another thread fail at once (the
// waits watch a wake-up descriptor beside the line), and closing twice has no effect.
// Thread-safe: one reader and any number of writers and closers at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/status.h"

namespace activation {

class SerialPort {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens `path` for reading and writing (no creation, not as controlling terminal).
  static Result<std::shared_ptr<SerialPort>> open(const std::string& path);
  // Takes over an open descriptor (tests use one end of a socket pair).
  static std::shared_ptr<SerialPort> adopt(int fd, std::string name);

  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  const std::string& name() const { return name_; }

  // How long a write may wait for a board that does not read.
  static constexpr std::chrono::milliseconds kWriteLimit{2000};

  // Writes `bytes` with one write call, waiting at most `limit` for room on the line.
  Status write(std::string_view bytes, std::chrono::milliseconds limit = kWriteLimit);

  struct ReadResult {
    Status status;  // failure: closed, hung up, or a read error
    size_t bytes = 0;
    bool timedOut = false;  // the deadline passed before any byte arrived
  };
  // Waits for bytes (until `deadline` when given) and reads at most `size` of them.
  ReadResult read(char* buffer, size_t size, std::optional<Clock::time_point> deadline);

  // Closes the descriptor; waiting reads and writes fail at once. Idempotent.
  void close();
  bool isClosed() const { return closed_.load(); }

 private:
  SerialPort(int fd, int wake, std::string name);
  // Registers a use of the descriptor; false once closed.
  bool enter();
  void leave();
  // Waits until the descriptor is ready for `events`, the port is closed or the deadline
  // passes: 1 ready, 0 timed out, -1 closed or failed (errno-like text in *error).
  int waitFor(short events, std::optional<Clock::time_point> deadline, std::string* error);

  const int fd_;
  const int wake_;  // eventfd, signalled by close()
  const std::string name_;
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::condition_variable idle_;
  int users_ = 0;          // GUARDED_BY(mutex_)
  bool released_ = false;  // GUARDED_BY(mutex_): the descriptor itself is closed
};

// A buffered line reader on a connection: hands out one line at a time, up to and
// including its line feed. A line longer than kMaxLineBytes (a board flooding bytes without
// line feeds, or garbage) is dropped up to its line feed and logged, so the buffer never
// grows beyond that. Owned and used by one thread.
class LineReader {
 public:
  explicit LineReader(std::shared_ptr<SerialPort> port, size_t bufferSize = 4096);

  struct Line {
    std::string text;  // with its line feed; on a failure the bytes read before it
    Status status;
    bool timedOut = false;
  };
  static constexpr size_t kMaxLineBytes = 4096;

  // Reads up to the next line feed; with a deadline, gives up (timedOut) when it passes,
  // also while bytes keep arriving.
  Line readLine(std::optional<SerialPort::Clock::time_point> deadline = std::nullopt);

  const std::shared_ptr<SerialPort>& port() const { return port_; }

 private:
  std::shared_ptr<SerialPort> port_;
  std::string buffer_;     // bytes read beyond the last line handed out
  bool dropping_ = false;  // the bytes up to the next line feed belong to an overlong line
  size_t chunk_;
};

}  // namespace activation
