/*
 * Stands in for the manufacturing service. Each of three routes records its request under mutex_
 * and answers with the Reply last set for it, so a test can script answers and inspect what was
 * sent afterwards. Setters and getters take the same mutex and may run while the server thread
 * serves.
 */
#include "support/fake_manufacturing_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace activation::testing {

FakeManufacturingServer::FakeManufacturingServer(int port)
    : server_(std::make_unique<httplib::Server>()) {
  // The status is taken as given, and the body always goes out as application/octet-stream
  // whatever it holds.
  auto respond = [](httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, "application/octet-stream");
  };
  server_->Get("/serialnumber",
               [this, respond](const httplib::Request& req, httplib::Response& res) {
                 std::lock_guard<std::mutex> lock(mutex_);
                 // One entry is added per request, so entry i belongs to the i-th serial-number
                 // request.
                 serialNumberQueries_.push_back(req.get_param_value("uid"));
                 respond(res, serialNumberReply_);
               });
  server_->Post("/productinfo",
                [this, respond](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard<std::mutex> lock(mutex_);
                  uploads_.push_back(req.body);
                  // This is pushed alongside the body, so uploads()[i] and uploadContentTypes()[i]
                  // describe the same upload.
                  uploadContentTypes_.push_back(req.get_header_value("Content-Type"));
                  respond(res, uploadReply_);
                });
  server_->Get("/productcatalog", [this, respond](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++catalogRequests_;
    respond(res, catalogReply_);
  });
  // With 0 the library picks the port. Otherwise bind_to_port only reports success, so port_ is
  // set here and stays 0 on failure, which the check below turns into an exception.
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0) throw std::runtime_error("fake manufacturing server cannot bind");
  // Polling until running lets the destructor's stop() act on a running server.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeManufacturingServer::~FakeManufacturingServer() {
  // No handler blocks, so nothing has to be released before stopping.
  server_->stop();
  thread_.join();
}

std::string FakeManufacturingServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void FakeManufacturingServer::setSerialNumberReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  serialNumberReply_ = std::move(reply);
}

void FakeManufacturingServer::setUploadReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  uploadReply_ = std::move(reply);
}

void FakeManufacturingServer::setCatalog(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  catalogReply_ = std::move(reply);
}

std::vector<std::string> FakeManufacturingServer::serialNumberQueries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serialNumberQueries_;
}

std::vector<std::string> FakeManufacturingServer::uploads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploads_;
}

std::vector<std::string> FakeManufacturingServer::uploadContentTypes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploadContentTypes_;
}

int FakeManufacturingServer::catalogRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return catalogRequests_;
}

}  // namespace activation::testing
