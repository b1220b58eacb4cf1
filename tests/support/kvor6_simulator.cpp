// The board's side of the serial line: a pseudo-terminal whose slave the service opens through a
// symbolic link, a reader thread that answers each line the service writes, and inotify on the
// slave device to learn when the service opens and closes the node.
#include "support/kvor6_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

namespace activation::testing {
namespace {

namespace fs = std::filesystem;

// How long a write waits for the service to make room in its input before it gives up.
constexpr std::chrono::milliseconds kWriteRoomWait{2000};

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "Kvor6Simulator: " + what);
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Splits at the first blank: ("set", "led1 1") for "set led1 1", (text, "") without a blank.
std::pair<std::string, std::string> splitWord(const std::string& text) {
  const auto blank = text.find(' ');
  if (blank == std::string::npos) return {text, ""};
  return {text.substr(0, blank), text.substr(blank + 1)};
}

// The board reports these but refuses to change them.
bool isReadOnly(const std::string& name) {
  return name == "version" || name == "pn" || name == "wemb-pn";
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace

Kvor6Simulator::Kvor6Simulator(Options options) : options_(std::move(options)) {
  values_ = {
      {"version", options_.version},
      {"pn", options_.partNumber},
      {"wemb-pn", options_.wembPartNumber},
      {"led1", "0"},
      {"led1_af", "0"},
      {"led1_mi", "0"},
      {"led1_int", "0"},
      {"led2", "0"},
      {"led2_int", "0"},
      {"ilm1", "0"},
      {"ilm1_int", "0"},
      {"ilm2", "0"},
      {"ilm2_int", "0"},
      {"trigger1_mode", "disabled"},
      {"relay1", "off"},
      {"jwd_enable", "0"},
      {"jwd_timer", "0"},
  };
  deviceInfo_ = options_.deviceInfo;

  // From here on, a throw must not leak descriptors: the destructor does not run.
  try {
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (masterFd_ < 0) throwErrno("posix_openpt");
    if (::grantpt(masterFd_) != 0) throwErrno("grantpt");
    if (::unlockpt(masterFd_) != 0) throwErrno("unlockpt");
    char name[128];
    if (::ptsname_r(masterFd_, name, sizeof name) != 0) throwErrno("ptsname_r");
    slavePath_ = name;

    // Raw both ways: no echo of what the service writes, no CR/LF translation, no signals.
    termios settings{};
    if (::tcgetattr(masterFd_, &settings) != 0) throwErrno("tcgetattr");
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B115200);
    if (::tcsetattr(masterFd_, TCSANOW, &settings) != 0) throwErrno("tcsetattr");

    slaveFd_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slaveFd_ < 0) throwErrno("open " + slavePath_);

    // The watch starts after slaveFd_ is open, so only other descriptions are counted.
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) throwErrno("inotify_init1");
    if (::inotify_add_watch(inotifyFd_, slavePath_.c_str(),
                            IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
      throwErrno("inotify_add_watch " + slavePath_);
    }

    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throwErrno("eventfd");

    const fs::path link(options_.linkPath);
    std::error_code ec;
    if (link.has_parent_path()) fs::create_directories(link.parent_path(), ec);
    fs::remove(link, ec);
    if (::symlink(slavePath_.c_str(), options_.linkPath.c_str()) != 0) {
      throwErrno("symlink " + options_.linkPath);
    }
  } catch (...) {
    closeFd(wakeFd_);
    closeFd(inotifyFd_);
    closeFd(slaveFd_);
    closeFd(masterFd_);
    throw;
  }

  reader_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

Kvor6Simulator::~Kvor6Simulator() {
  reader_.request_stop();
  if (reader_.joinable()) reader_.join();

  // Remove the link only while it is still ours; a later simulator may have replaced it.
  std::error_code ec;
  if (fs::is_symlink(options_.linkPath, ec) &&
      fs::read_symlink(options_.linkPath, ec) == fs::path(slavePath_)) {
    fs::remove(options_.linkPath, ec);
  }
  closeFd(wakeFd_);
  closeFd(inotifyFd_);
  closeFd(slaveFd_);
  closeFd(masterFd_);
}

void Kvor6Simulator::run(std::stop_token stop) {
  std::stop_callback wake(stop, [this] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
  });
  std::string pending;  // bytes of a line whose "\n" has not come yet
  while (!stop.stop_requested()) {
    pollfd fds[] = {{wakeFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}, {masterFd_, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    // Open events first: an open that came before the service's command must be counted before
    // the reply is sent.
    if (fds[1].revents != 0) {
      std::lock_guard lock(mutex_);
      drainOpenEventsLocked();
    }
    if (fds[2].revents & POLLIN) {
      readFromService(pending);
    } else if (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // Cannot happen while slaveFd_ is open (only a hangup of the terminal would do it); end
      // rather than spin.
      return;
    }
  }
}

void Kvor6Simulator::readFromService(std::string& pending) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: all read
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      handleLine(line);
    }
  }
}

void Kvor6Simulator::handleLine(const std::string& line) {
  LineObserver observer;
  {
    // One step under the lock: whoever sees the line recorded knows its reply is sent, and
    // whoever has read the reply finds the line recorded.
    std::lock_guard lock(mutex_);
    if (const auto reply = answerLocked(line)) sendLocked(*reply + "\n");
    received_.push_back(line);
    observer = observer_;
  }
  cv_.notify_all();
  if (observer) observer(line);
}

// The board answers "get <name>" with "<name>:<value>", a "set" or "send" command with the
// command line as header and the outcome as value ("<line>: ok"), "clear jwd" likewise, and
// anything it cannot carry out with "<line>: error".
std::optional<std::string> Kvor6Simulator::answerLocked(const std::string& line) {
  if (silent_ || line.empty()) return std::nullopt;
  if (const auto it = replies_.find(line); it != replies_.end()) return it->second;

  const std::string error = line + ": error";
  const std::string ok = line + ": ok";
  const auto [word, rest] = splitWord(line);
  if (word == "get") {
    const auto it = values_.find(rest);
    if (it == values_.end()) return error;
    return rest + ":" + it->second;
  }
  if (word == "set") {
    const auto [name, value] = splitWord(rest);
    if (name.empty() || value.empty() || isReadOnly(name)) return error;
    values_[name] = value;
    return ok;
  }
  if (word == "send") {
    const auto [channel, payload] = splitWord(rest);
    if (channel.empty() || payload.empty()) return error;
    // The illumination module's answer comes over RS485 after the board has taken the command.
    if (line == "send rs485 DeviceInfo=?" && deviceInfo_) {
      return ok + "\nrs485: DeviceInfo=" + *deviceInfo_;
    }
    return ok;
  }
  if (line == "clear jwd") return ok;
  return error;
}

bool Kvor6Simulator::sendLocked(const std::string& bytes) {
  drainOpenEventsLocked();
  if (openCount_ == 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + kWriteRoomWait;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(masterFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // The service's input is full: wait for room, but not forever.
    pollfd room{masterFd_, POLLOUT, 0};
    if (::poll(&room, 1, remainingMs(deadline)) == 0) return false;
  }
  return true;
}

void Kvor6Simulator::drainOpenEventsLocked() {
  alignas(inotify_event) char buffer[4096];
  const int before = openCount_;
  for (;;) {
    const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_OPEN) ++openCount_;
      if ((event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && openCount_ > 0) {
        if (--openCount_ == 0) {
          // The last descriptor went: what the service left unread is lost, as on the board's
          // USB node. Only the slave's input is flushed; the service's last lines stay readable.
          ::tcflush(slaveFd_, TCIFLUSH);
        }
      }
    }
  }
  if (openCount_ != before) cv_.notify_all();
}

bool Kvor6Simulator::inject(const std::string& line) { return write(line + "\n"); }

bool Kvor6Simulator::write(const std::string& raw) {
  std::lock_guard lock(mutex_);
  return sendLocked(raw);
}

std::vector<std::string> Kvor6Simulator::receivedLines() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void Kvor6Simulator::clearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

bool Kvor6Simulator::waitForLine(const std::string& line, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, deadline, [&] {
    return std::find(received_.begin(), received_.end(), line) != received_.end();
  });
}

bool Kvor6Simulator::waitForLineCount(std::size_t n, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, deadline, [&] { return received_.size() >= n; });
}

bool Kvor6Simulator::isOpen() const {
  std::lock_guard lock(mutex_);
  return openCount_ > 0;
}

bool Kvor6Simulator::waitForOpen(bool open, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, deadline, [&] { return (openCount_ > 0) == open; });
}

void Kvor6Simulator::setValue(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  values_[name] = value;
}

std::string Kvor6Simulator::value(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

void Kvor6Simulator::setSilent(bool silent) {
  std::lock_guard lock(mutex_);
  silent_ = silent;
}

void Kvor6Simulator::setReply(const std::string& command, std::optional<std::string> reply) {
  std::lock_guard lock(mutex_);
  replies_[command] = std::move(reply);
}

void Kvor6Simulator::clearReply(const std::string& command) {
  std::lock_guard lock(mutex_);
  replies_.erase(command);
}

void Kvor6Simulator::setDeviceInfo(std::optional<std::string> info) {
  std::lock_guard lock(mutex_);
  deviceInfo_ = std::move(info);
}

void Kvor6Simulator::setLineObserver(LineObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

}  // namespace activation::testing
