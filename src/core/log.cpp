#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace activation {
namespace {

// The logger is the one piece of process-wide state: the whole service writes to one
// standard error.
std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(std::string_view)>& captureSink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

// The logger's own duplicate of standard error, taken before any other thread runs, so that
// redirecting descriptor 2 for a while (the template loader captures the template library's
// complaints) never swallows the lines other threads log meanwhile. -1 until taken.
int& outputFd() {
  static int fd = -1;
  return fd;
}

// REQUIRES: logMutex() held.
int logOutput() {
  int& fd = outputFd();
  if (fd < 0) fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  return fd < 0 ? STDERR_FILENO : fd;
}

}  // namespace

void logToStandardError() {
  std::lock_guard<std::mutex> lock(logMutex());
  int& fd = outputFd();
  if (fd >= 0) ::close(fd);
  fd = -1;
  (void)logOutput();
}

std::string logPrefix(long long unixSeconds) {
  time_t when = static_cast<time_t>(unixSeconds);
  struct tm local {};
  localtime_r(&when, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

void logLine(std::string_view message) {
  std::lock_guard<std::mutex> lock(logMutex());
  if (captureSink()) {
    std::string_view line = message;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    captureSink()(line);
    return;
  }
  std::string line = logPrefix(static_cast<long long>(std::time(nullptr)));
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  const int fd = logOutput();
  size_t written = 0;
  while (written < line.size()) {
    ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
}

LogCapture::LogCapture(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(logMutex());
  captureSink() = std::move(sink);
}

LogCapture::~LogCapture() {
  std::lock_guard<std::mutex> lock(logMutex());
  captureSink() = nullptr;
}

}  // namespace activation
