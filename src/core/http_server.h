// The HTTP server: plain HTTP on one address, every connection served on a thread of its
// own (no pool that a slow handler could exhaust), every request of every method handed to
// the Router (http_connection.h says how a connection is served). Handler replies go out
// whole with their own status, and a content type sniffed from the body unless the reply
// set one. Limits and time limits come from HttpServerOptions.
//
// At most options.maxConnections connections are served at once; beyond that the one that
// has waited longest for a request gives way (connection_slots.h).
//
// The server owns its connection threads: finished ones are joined as new connections come
// in, and serve() joins the rest before it returns. Accepted sockets have TCP_NODELAY on
// and, like the listening socket, are close-on-exec, so no child program inherits one.
//
// bind() and serve() (or listen(), both in one) run in one thread; stop() may be called from
// any thread.
#pragma once

#include <atomic>
#include <string>

#include "core/connection_slots.h"
#include "core/http_server_options.h"
#include "core/router.h"
#include "core/status.h"
#include "core/task_group.h"
#include "core/unique_fd.h"

namespace activation {

class HttpServer {
 public:
  // `router` must outlive the server.
  explicit HttpServer(const Router& router, HttpServerOptions options = {});
  // Stops and joins every connection thread. REQUIRES: serve() is not running.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds `host`:`port` (listen_socket.h: "" means every address, IPv6 and IPv4; port 0
  // lets the kernel choose, see port()).
  Status bind(const std::string& host, int port);
  // The bound port; 0 before bind() succeeded.
  int port() const { return port_; }

  // Accepts and serves connections until stop(). Returns success after stop(), the error
  // when accepting fails for another reason. Either way every connection thread has been
  // joined and the listening socket closed. REQUIRES: bind() succeeded.
  Status serve();

  // bind(), then serve().
  Status listen(const std::string& host, int port);

  // Makes serve() return: accepting ends, idle connections close at once, reads and writes
  // in progress end, and a handler that is running finishes before its thread is joined.
  // Also before serve() (which then returns at once). Idempotent; a stopped server stays
  // stopped. Any thread.
  void stop();

 private:
  // Waits for the stop signal for at most `milliseconds`; true when it came.
  bool waitForStop(int milliseconds) const;

  const Router& router_;
  const HttpServerOptions options_;
  UniqueFd stopSignal_;  // an eventfd: readable once stop() was called
  // Set by stop() before it signals. The eventfd only wakes the serving thread; reading the
  // flag is what orders the stopping thread's work before serve()'s closes and return.
  std::atomic<bool> stopped_{false};
  UniqueFd listener_;
  int port_ = 0;
  ConnectionSlots slots_;
  TaskGroup connections_;  // last: joined before the members its threads use go away
};

}  // namespace activation
