/*
 * Implements SocketStream on a non-blocking socket. readSome and writeSome try the system call
 * first and, only when it would block, call wait. wait polls the socket together with the optional
 * wake descriptor until the stored deadline. EINTR is retried everywhere, and any other errno
 * becomes a system-category error code.
 */
#include "core/socket_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>

namespace activation {
namespace {

boost::system::error_code errnoCode(int err) {
  return boost::system::error_code(err, boost::system::system_category());
}

}  // namespace

SocketStream::SocketStream(UniqueFd socket, int wakeFd)
    : socket_(std::move(socket)), wakeFd_(wakeFd) {
  int flags = ::fcntl(socket_.get(), F_GETFL);
  // O_NONBLOCK is set only when it is missing; if F_GETFL fails, the flags are left as they are.
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK);
}

bool SocketStream::wait(short events, Clock::time_point deadline, boost::system::error_code& ec) {
  for (;;) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      // The remaining time is rounded up, so 0.3 ms left polls for 1 ms instead of spinning with
      // 0. At or past the deadline the call fails with timeout before any poll.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        ec = boost::beast::error::timeout;
        return false;
      }
      // poll takes an int count of milliseconds, so longer waits are capped at 1000000 ms. When
      // poll times out with nothing ready, the loop recomputes the time left and polls again.
      timeout = left.count() > 1000000 ? 1000000 : static_cast<int>(left.count());
    }
    pollfd fds[2] = {{socket_.get(), events, 0}, {wakeFd_, POLLIN, 0}};
    int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      ec = errnoCode(errno);
      return false;
    }
    // The wake descriptor is checked before the socket, so a stop signal wins even when data is
    // ready at the same moment.
    if (wakeFd_ >= 0 && fds[1].revents != 0) {
      ec = boost::asio::error::operation_aborted;
      return false;
    }
    // Errors and hang-ups count as ready: the following call reports them.
    if (fds[0].revents != 0) {
      ec = {};
      return true;
    }
  }
}

bool SocketStream::waitReadable(Clock::time_point deadline, boost::system::error_code& ec) {
  return wait(POLLIN, deadline, ec);
}

void SocketStream::shutdownWrite() { ::shutdown(socket_.get(), SHUT_WR); }

size_t SocketStream::readSome(void* data, size_t size, boost::system::error_code& ec) {
  for (;;) {
    ssize_t n = ::recv(socket_.get(), data, size, 0);
    if (n > 0) {
      ec = {};
      return static_cast<size_t>(n);
    }
    if (n == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = errnoCode(errno);
      return 0;
    }
    // The call would block: wait for readability until deadline_, then retry the recv; a timeout
    // or wake returns 0 with ec set.
    if (!wait(POLLIN, deadline_, ec)) return 0;
  }
}

size_t SocketStream::writeSome(const iovec* pieces, size_t count, boost::system::error_code& ec) {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(pieces);
  message.msg_iovlen = count;
  for (;;) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE. A
    // partial count is returned as it is, and the caller writes the rest.
    ssize_t n = ::sendmsg(socket_.get(), &message, MSG_NOSIGNAL);
    if (n >= 0) {
      ec = {};
      return static_cast<size_t>(n);
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = errnoCode(errno);
      return 0;
    }
    if (!wait(POLLOUT, deadline_, ec)) return 0;
  }
}

}  // namespace activation
