/*
 * Signal handlers write a count to an eventfd on which a dedicated thread blocks. The thread then
 * calls onSignal, unless the destructor wrote to the same eventfd only to wake it for shutdown. A
 * file-scope atomic hands the descriptor to the handler.
 */
#include "core/termination_signal.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace activation {
namespace {

std::atomic<int> signalFd{-1};

void onTerminationSignal(int) {
  // errno is saved and restored because write can change it, and the interrupted code may be about
  // to read it.
  const int saved = errno;
  const uint64_t one = 1;
  const int fd = signalFd.load();
  if (fd >= 0) [[maybe_unused]]
    ssize_t written = ::write(fd, &one, sizeof one);
  errno = saved;
}

void setDisposition(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

TerminationSignal::TerminationSignal(std::function<void()> onSignal)
    : wake_(::eventfd(0, EFD_CLOEXEC)) {
  signalFd.store(wake_.get());
  setDisposition(onTerminationSignal);
  thread_ = std::thread([this, onSignal = std::move(onSignal)] {
    uint64_t value = 0;
    // A read interrupted by a signal is retried; any other failure ends the wait just as a wake-up
    // does.
    while (::read(wake_.get(), &value, sizeof value) < 0 && errno == EINTR) {
    }
    // closing_ is set before the destructor's write, so a shutdown wake-up never calls onSignal.
    // The thread then exits, so onSignal runs at most once.
    if (!closing_.load()) onSignal();
  });
}

TerminationSignal::~TerminationSignal() {
  // The default disposition is restored first and the descriptor cleared next, so no later signal
  // runs a handler that writes to a descriptor about to close.
  setDisposition(SIG_DFL);
  signalFd.store(-1);
  closing_.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof one);
  thread_.join();
}

}  // namespace activation
