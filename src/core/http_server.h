// The HTTP server: plain HTTP on one address, every connection served on a thread of its
// own (no pool that a slow handler could exhaust), every request handed to the Router.
// Handler replies go out with status 200 and a content type sniffed from the body unless
// the reply set one (only the router's own replies and the static trees do).
//
// listen() blocks in the calling thread until stop() is called from another thread or the
// listener fails; the server joins every connection thread before listen() returns.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/router.h"
#include "core/status.h"

namespace httplib {
class Server;
}

namespace activation {

class HttpServer {
 public:
  explicit HttpServer(const Router& router);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds `host`:`port` and serves until stop(). Returns the error when binding fails or
  // serving stopped for any other reason than stop().
  Status listen(const std::string& host, int port);
  void stop();

 private:
  Status serve();

  const Router& router_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> stopped_{false};
};

}  // namespace activation
