// An in-process pipeline service on 127.0.0.1 (a free port): answers every GET with 200 and
// records each request's path, raw query and arrival time, in order of arrival. Serves on a
// thread it owns; the destructor stops and joins it (destroy the clients first, so that no
// kept-alive connection holds a worker).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace activation::testing {

class FakePipelineServer {
 public:
  struct Request {
    std::string path;                           // decoded, without the query
    std::string query;                          // as sent, after the "?"
    std::map<std::string, std::string> params;  // decoded; the first value of each key
    std::chrono::steady_clock::time_point arrived;
  };

  FakePipelineServer();
  ~FakePipelineServer();
  FakePipelineServer(const FakePipelineServer&) = delete;
  FakePipelineServer& operator=(const FakePipelineServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>", the pipeline host of the link.
  std::string host() const;

  std::vector<Request> requests() const;
  size_t requestCount() const;
  // Waits until at least `n` requests have arrived; false at the deadline.
  bool waitForRequests(size_t n, std::chrono::milliseconds deadline) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Request> requests_;  // GUARDED_BY(mutex_)
};

}  // namespace activation::testing
