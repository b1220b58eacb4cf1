/*
 * Wraps an httplib::Server: binds first so that a taken port is reported synchronously, then
 * serves on its own thread until the destructor stops and joins it.
 */
#include "http_endpoint.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>

namespace station {

HttpEndpoint::HttpEndpoint() : server_(std::make_unique<httplib::Server>()) {
  // Sets only SO_REUSEADDR, so a restart can rebind a port left in TIME_WAIT.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

HttpEndpoint::~HttpEndpoint() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

bool HttpEndpoint::start(int port, std::string* error) {
  if (!server_->bind_to_port("127.0.0.1", port)) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)";
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() has no effect before the server runs, so the destructor needs it running.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

}  // namespace station
