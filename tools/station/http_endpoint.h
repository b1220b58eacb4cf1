// HttpEndpoint: an HTTP server on a fixed port of 127.0.0.1, serving on a thread it owns.
// The station's simulators sit on fixed ports so that an operator can type their addresses;
// a port already taken is an error, never shared (no SO_REUSEPORT).
// Thread-safety: register the handlers on server() before start(); the destructor stops and
// joins the serving thread.
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace station {

class HttpEndpoint {
 public:
  HttpEndpoint();
  ~HttpEndpoint();
  HttpEndpoint(const HttpEndpoint&) = delete;
  HttpEndpoint& operator=(const HttpEndpoint&) = delete;

  httplib::Server& server() { return *server_; }
  // Binds 127.0.0.1:`port` and starts serving; false (after setting `error`) when the port
  // cannot be bound. REQUIRES: called once.
  bool start(int port, std::string* error);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

}  // namespace station
