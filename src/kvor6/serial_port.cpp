/*
 * Wraps a non-blocking descriptor together with an eventfd, so that close() can wake any thread
 * blocked in poll on the line. Reads and writes register with enter() and leave(). close() sets
 * the closed flag, signals the eventfd, and releases the descriptor only after the user count has
 * dropped to zero. waitFor polls both descriptors, recomputing its timeout from the deadline on
 * each pass, and read and write loop around it. LineReader sits on top: it gathers chunks from
 * read until a line feed appears, and discards lines that grow past its cap.
 */
#include "kvor6/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"

namespace activation {

Result<std::shared_ptr<SerialPort>> SerialPort::open(const std::string& path) {
  // O_NONBLOCK keeps every read and write from blocking outside poll, where the wake-up descriptor
  // could not interrupt it. O_NOCTTY keeps a terminal node from becoming the process's controlling
  // terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus("open " + path, errno);
  return adopt(fd, path);
}

std::shared_ptr<SerialPort> SerialPort::adopt(int fd, std::string name) {
  // An adopted descriptor is forced non-blocking as well, because write reaches waitFor only
  // through EAGAIN.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return std::shared_ptr<SerialPort>(new SerialPort(fd, wake, std::move(name)));
}

SerialPort::SerialPort(int fd, int wake, std::string name)
    : fd_(fd), wake_(wake), name_(std::move(name)) {}

// The wake-up descriptor is closed last, because close() writes to it.
SerialPort::~SerialPort() {
  close();
  ::close(wake_);
}

// enter() takes the same mutex as close(). A use therefore either registers before the closed flag
// is set, and close waits for it, or it sees the flag and backs out.
bool SerialPort::enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_.load()) return false;
  ++users_;
  return true;
}

void SerialPort::leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The last user to leave wakes a close() that is waiting for the descriptor to go idle.
  if (--users_ == 0) idle_.notify_all();
}

void SerialPort::close() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (released_) return;
  closed_.store(true);
  uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  // The descriptor is released only when no thread is inside a wait on it, so its number
  // can never be reused under a waiting reader.
  idle_.wait(lock, [this] { return users_ == 0; });
  ::close(fd_);
  released_ = true;
}

int SerialPort::waitFor(short events, std::optional<Clock::time_point> deadline,
                        std::string* error) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      // The timeout is rounded up by one millisecond so that poll cannot wake before the deadline.
      // For example, 2.4 ms left casts to 2 and becomes 3. A deadline already past gives 0, which
      // makes poll return immediately.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      timeout = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
    }
    struct pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      // An interrupted poll is retried, with the timeout recomputed from the same deadline.
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      return -1;
    }
    // Being closed is checked before readiness, so a close wins even when the line is also ready.
    if (closed_.load() || fds[1].revents != 0) {
      *error = "use of closed file";
      return -1;
    }
    if (ready == 0) {
      // A zero return before the deadline loops again, so only a passed deadline is reported as a
      // timeout.
      if (deadline && Clock::now() < *deadline) continue;
      return 0;
    }
    // POLLHUP is not listed here, so a hung-up peer counts as ready. The following read then gets
    // 0 bytes and reports EOF.
    if (fds[0].revents & (POLLERR | POLLNVAL)) {
      *error = "input/output error";
      return -1;
    }
    return 1;
  }
}

Status SerialPort::write(std::string_view bytes, std::chrono::milliseconds limit) {
  if (!enter()) return Status::Error("write " + name_ + ": file already closed");
  // The deadline is fixed once, so the waits across all EAGAIN retries share one limit.
  const Clock::time_point deadline = Clock::now() + limit;
  Status status;
  std::string error;
  for (;;) {
    // There is a single write call, and a partial write is reported as an error rather than
    // continued.
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n >= 0) {
      if (static_cast<size_t>(n) < bytes.size()) {
        status = Status::Error("write " + name_ + ": short write");
      }
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      status = ErrnoStatus("write " + name_, errno);
      break;
    }
    int ready = waitFor(POLLOUT, deadline, &error);
    if (ready < 0) {
      status = Status::Error("write " + name_ + ": " + error);
      break;
    }
    if (ready == 0) {
      status = Status::Error("write " + name_ + ": timed out (the board does not read)");
      break;
    }
  }
  // Every exit from the loop breaks to this point, so the registration from enter() is always
  // undone.
  leave();
  return status;
}

SerialPort::ReadResult SerialPort::read(char* buffer, size_t size,
                                        std::optional<Clock::time_point> deadline) {
  ReadResult result;
  if (!enter()) {
    result.status = Status::Error("read " + name_ + ": file already closed");
    return result;
  }
  std::string error;
  for (;;) {
    // The read waits first and reads afterwards, and it returns as soon as any bytes are
    // available, not when `size` bytes are.
    int ready = waitFor(POLLIN, deadline, &error);
    if (ready < 0) {
      result.status = Status::Error("read " + name_ + ": " + error);
      break;
    }
    if (ready == 0) {
      result.timedOut = true;
      break;
    }
    ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) {
      result.bytes = static_cast<size_t>(n);
      break;
    }
    if (n == 0) {
      result.status = Status::Error("read " + name_ + ": EOF");
      break;
    }
    // EAGAIN after poll reported the line ready is treated as a spurious wake-up and waits again.
    if (errno == EINTR || errno == EAGAIN) continue;
    result.status = ErrnoStatus("read " + name_, errno);
    break;
  }
  leave();
  return result;
}

LineReader::LineReader(std::shared_ptr<SerialPort> port, size_t bufferSize)
    : port_(std::move(port)), chunk_(bufferSize) {}

LineReader::Line LineReader::readLine(std::optional<SerialPort::Clock::time_point> deadline) {
  Line line;
  std::string chunk(chunk_, '\0');
  for (;;) {
    size_t end = buffer_.find('\n');
    // While an overlong line is being dropped, everything up to and including its line feed is
    // discarded. The search then continues for the next whole line.
    if (end != std::string::npos && dropping_) {
      buffer_.erase(0, end + 1);
      dropping_ = false;
      continue;
    }
    if (end != std::string::npos) {
      line.text = buffer_.substr(0, end + 1);
      buffer_.erase(0, end + 1);
      return line;
    }
    // Once more than 4096 bytes have arrived without a line feed, the buffer is cleared and
    // dropping starts. The message is logged only on the first overflow of each line.
    if (buffer_.size() > kMaxLineBytes) {
      if (!dropping_) {
        logLine("Line from " + port_->name() + " longer than " + std::to_string(kMaxLineBytes) +
                " bytes without a line feed, dropped");
      }
      buffer_.clear();
      dropping_ = true;
    }
    // The deadline is checked on every pass because a read returns at each arriving byte. Without
    // this check, a steady trickle of bytes could keep the reader waiting indefinitely.
    if (deadline && SerialPort::Clock::now() >= *deadline) {
      line.timedOut = true;
      return line;
    }
    auto read = port_->read(chunk.data(), chunk.size(), deadline);
    if (!read.status.ok() || read.timedOut) {
      line.status = read.status;
      line.timedOut = read.timedOut;
      // On a failure the partial bytes are handed back. On a timeout they stay buffered for the
      // next call.
      if (!read.status.ok()) {
        line.text = std::move(buffer_);
        buffer_.clear();
      }
      return line;
    }
    buffer_.append(chunk.data(), read.bytes);
  }
}

}  // namespace activation
