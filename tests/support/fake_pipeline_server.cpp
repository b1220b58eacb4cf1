/*
 * Answers every GET with an empty 200 and records it, so tests can check which requests a client
 * made, in what order and when. The handler appends under mutex_ and signals arrived_, which
 * waitForRequests waits on.
 */
#include "support/fake_pipeline_server.h"

#include <httplib.h>

#include <stdexcept>

namespace activation::testing {

FakePipelineServer::FakePipelineServer() : server_(std::make_unique<httplib::Server>()) {
  // The link keeps one connection alive for all its requests; the library's default would
  // close it every few requests.
  server_->set_keep_alive_max_count(1000000);
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Request request;
    // The time is stamped before taking the lock, so it is not delayed by readers holding it.
    request.arrived = std::chrono::steady_clock::now();
    request.path = req.path;
    size_t question = req.target.find('?');
    if (question != std::string::npos) request.query = req.target.substr(question + 1);
    // emplace leaves an existing key untouched, so a repeated key keeps the value the library
    // lists first.
    for (const auto& [key, value] : req.params) request.params.emplace(key, value);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(request));
    }
    // Notifying after unlocking means woken waiters do not block straight away on the mutex.
    arrived_.notify_all();
    res.set_content("", "text/plain");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake pipeline server cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() has no effect before the server runs, so the destructor needs it running.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePipelineServer::~FakePipelineServer() {
  server_->stop();
  thread_.join();
}

std::string FakePipelineServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<FakePipelineServer::Request> FakePipelineServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t FakePipelineServer::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

bool FakePipelineServer::waitForRequests(size_t n, std::chrono::milliseconds deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // n counts all requests since construction: with two already in, n=3 needs one more.
  return arrived_.wait_for(lock, deadline, [&] { return requests_.size() >= n; });
}

}  // namespace activation::testing
