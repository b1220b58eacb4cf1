#include "core/http_server.h"

#include <httplib.h>

#include <list>
#include <mutex>
#include <thread>

#include "core/content_type.h"

namespace activation {
namespace {

// One thread per connection. The queue owns its threads: finished ones are joined as new
// connections come in, the rest when the server shuts the queue down.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  ~ThreadPerConnection() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reapFinished();
    auto& worker = workers_.emplace_back();
    worker.thread = std::thread([fn = std::move(fn), done = &worker.done]() {
      fn();
      done->store(true);
    });
  }

  void shutdown() override {
    std::list<Worker> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      workers.swap(workers_);
    }
    for (Worker& worker : workers) {
      if (worker.thread.joinable()) worker.thread.join();
    }
  }

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  // REQUIRES: mutex_ held.
  void reapFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done.load()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::list<Worker> workers_;
};

HttpRequest toRequest(const httplib::Request& in) {
  HttpRequest request;
  request.method = in.method;
  request.path = in.path;
  size_t question = in.target.find('?');
  if (question != std::string::npos) request.rawQuery = in.target.substr(question + 1);
  request.query = parseQuery(request.rawQuery);
  for (const auto& [name, value] : in.headers) request.headers.emplace_back(name, value);
  request.body = in.body;
  for (const auto& [field, file] : in.files) {
    request.files.push_back(UploadedFile{field, file.filename, file.content});
  }
  return request;
}

}  // namespace

HttpServer::HttpServer(const Router& router)
    : router_(router), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new ThreadPerConnection(); };
  // Address reuse for quick restarts, but no port sharing: a second service on the same port
  // must fail to listen instead of silently splitting the requests.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  auto handler = [this](const httplib::Request& in, httplib::Response& out) {
    HttpRequest request = toRequest(in);
    HttpReply reply;
    router_.dispatch(request, reply);
    out.status = reply.status;
    bool hasType = false;
    for (const auto& [name, value] : reply.headers()) {
      out.set_header(name, value);
      if (strcasecmp(name.c_str(), "Content-Type") == 0) hasType = true;
    }
    if (!reply.body().empty()) {
      out.body = reply.body();
      if (!hasType) out.set_header("Content-Type", sniffContentType(reply.body()));
      // The server library answers a byte range itself; the status must say so.
      if (!in.ranges.empty() && out.status == 200) out.status = 206;
    }
  };
  const std::string everything = ".*";
  server_->Get(everything, handler);
  server_->Post(everything, handler);
  server_->Put(everything, handler);
  server_->Patch(everything, handler);
  server_->Delete(everything, handler);
  server_->Options(everything, handler);
}

HttpServer::~HttpServer() { stop(); }

Status HttpServer::listen(const std::string& host, int port) {
  if (!server_->bind_to_port(host, port)) {
    return Status::Error("listen tcp " + host + ":" + std::to_string(port) +
                         ": cannot bind (address in use or not available)");
  }
  return serve();
}

Status HttpServer::serve() {
  bool ok = server_->listen_after_bind();
  if (!ok && !stopped_) return Status::Error("serving stopped");
  return Status::Ok();
}

void HttpServer::stop() {
  stopped_ = true;
  if (server_) server_->stop();
}

}  // namespace activation
