#include "core/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/http_connection.h"
#include "core/listen_socket.h"
#include "core/log.h"
#include "core/multipart_form.h"
#include "core/socket_stream.h"

namespace activation {
namespace {

// How long accepting pauses when the process is out of descriptors or memory: the pending
// connection keeps the listener readable, so retrying at once would spin.
constexpr int kAcceptPauseMs = 100;

// accept() errors after which the next connection may well succeed.
bool transientAcceptError(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED ||
         err == EPROTO || err == EPERM || err == ENETDOWN || err == ENOPROTOOPT ||
         err == EHOSTDOWN || err == ENONET || err == EHOSTUNREACH || err == EOPNOTSUPP ||
         err == ENETUNREACH;
}

bool resourceAcceptError(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

}  // namespace

HttpServer::HttpServer(const Router& router, HttpServerOptions options)
    : router_(router),
      options_(std::move(options)),
      stopSignal_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      slots_(options_.maxConnections) {}

HttpServer::~HttpServer() {
  stop();
  connections_.stopAll();
}

Status HttpServer::bind(const std::string& host, int port) {
  Result<ListenSocket> socket = openListenSocket(host, port, options_.listenBacklog);
  if (!socket.ok()) return socket.status();
  listener_ = std::move(socket->fd);
  port_ = socket->port;
  // The port is ours, so no other instance spools here: what lies there was left behind.
  removeStaleSpools(options_.spoolDirectory);
  return Status::Ok();
}

Status HttpServer::listen(const std::string& host, int port) {
  Status bound = bind(host, port);
  if (!bound.ok()) return bound;
  return serve();
}

void HttpServer::stop() {
  stopped_.store(true);
  if (!stopSignal_.valid()) return;
  uint64_t one = 1;
  // The counter only grows, so the descriptor stays readable for every waiter.
  [[maybe_unused]] ssize_t written = ::write(stopSignal_.get(), &one, sizeof one);
}

bool HttpServer::waitForStop(int milliseconds) const {
  pollfd wake{stopSignal_.get(), POLLIN, 0};
  ::poll(&wake, 1, milliseconds);
  return stopped_.load();
}

Status HttpServer::serve() {
  if (!stopSignal_.valid()) return Status::Error("serve: no stop signal (eventfd failed)");
  if (!listener_.valid()) return Status::Error("serve: not bound");
  Status result;
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stopSignal_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      result = ErrnoStatus("serve: poll", errno);
      break;
    }
    if (stopped_.load()) break;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection.valid()) {
      int err = errno;
      if (transientAcceptError(err)) continue;
      if (resourceAcceptError(err)) {
        logPrint("HTTP accept failed:", std::strerror(err));
        if (waitForStop(kAcceptPauseMs)) break;
        continue;
      }
      result = ErrnoStatus("serve: accept", err);
      break;
    }
    ConnectionSlots::SlotPtr slot = slots_.acquire(connection.get());
    if (!slot) {
      logPrint("HTTP connection refused: all", options_.maxConnections, "connections are busy");
      continue;
    }
    int yes = 1;
    ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // std::function wants a copyable task: the stream is shared, owned by the task alone,
    // which gives the slot back before the stream (and its socket) goes.
    auto stream = std::make_shared<SocketStream>(std::move(connection), stopSignal_.get());
    try {
      connections_.spawn([this, stream, slot](std::stop_token) {
        serveHttpConnection(*stream, router_, options_, slot.get());
        slots_.release(slot);
      });
    } catch (const std::system_error& e) {
      slots_.release(slot);
      logPrint("HTTP connection thread failed:", e.what());  // the connection closes
    }
  }
  stop();  // wakes the connections also when accepting failed
  listener_.reset();
  connections_.stopAll();
  return result;
}

}  // namespace activation
