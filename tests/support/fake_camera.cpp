/*
 * Serves camera parameter pages over HTTP from its own thread and logs every request path. One
 * mutex is shared by the catch-all handler and the setters, so settings take effect on the next
 * request. Held requests wait on released_, which setHang and the destructor signal.
 */
#include "support/fake_camera.h"

#include <httplib.h>

#include <stdexcept>

namespace activation::testing {

FakeCamera::FakeCamera() : server_(std::make_unique<httplib::Server>()) {
  setPartNumber("CAM-1000");
  setMac("02:1a:2b:3c:4d:5e");
  setFirmware("2.4.1");
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The path is recorded before the wait, so a test sees a held request's path while it is still
    // unanswered.
    requestPaths_.push_back(req.path);
    // The wait releases mutex_, so setters and requestPaths() keep working while requests hang.
    released_.wait(lock, [this] { return !hang_ || ending_; });
    auto page = pages_.find(req.path);
    if (page == pages_.end()) {
      res.status = 404;
      res.set_content("<html><body><h1>Not Found</h1></body></html>", "text/html");
      return;
    }
    std::string body = page->second.body;
    // For pages built only by setValue, the body starts empty and the items follow in order: an
    // item a set to 1 adds a="1";\r\n.
    if (!page->second.verbatim) {
      for (const auto& [name, value] : page->second.items) body += name + "=\"" + value + "\";\r\n";
    }
    // A missing page keeps the 404 above whatever status_ holds.
    res.status = status_;
    res.set_content(body, "text/plain");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake camera cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() has no effect before the server runs, so the destructor needs it running.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeCamera::~FakeCamera() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A waiting handler sees this on wakeup and returns, so stop() and join() do not wait on a
    // held request.
    ending_ = true;
  }
  released_.notify_all();
  server_->stop();
  thread_.join();
}

std::string FakeCamera::address() const { return "127.0.0.1:" + std::to_string(port_); }

void FakeCamera::setValue(const std::string& page, const std::string& name,
                          const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& items = pages_[page].items;
  for (auto& item : items) {
    if (item.first == name) {
      item.second = value;
      return;
    }
  }
  items.emplace_back(name, value);
}

void FakeCamera::setBody(const std::string& page, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_[page].verbatim = true;
  pages_[page].body = body;
}

void FakeCamera::setStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
}

void FakeCamera::setHang(bool hang) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hang_ = hang;
  }
  released_.notify_all();
}

std::vector<std::string> FakeCamera::requestPaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestPaths_;
}

}  // namespace activation::testing
