// An in-process camera on 127.0.0.1 (a free port) serving its two parameter pages:
// "/asp-get/fwuartget.asp" with the part number ("SYF_STR0") and the MAC address
// ("SYF_STR6"), "/asp-get/fwsvrget.asp" with the firmware version ("SYS_VER"), each item
// written as NAME="value"; and a carriage return and line feed; any other path gets 404 and an
// HTML page. Values and whole page bodies can be set; the camera can be told to answer with
// an error status, or to hang (hold each request unanswered until told otherwise or
// destroyed).
//
// Serves on a thread it owns; the destructor releases hung requests, stops and joins it.
// The setters may be called from any thread while the camera serves.
#pragma once

#include <condition_variable>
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

class FakeCamera {
 public:
  static constexpr const char* kUartPage = "/asp-get/fwuartget.asp";
  static constexpr const char* kServerPage = "/asp-get/fwsvrget.asp";

  FakeCamera();
  ~FakeCamera();
  FakeCamera(const FakeCamera&) = delete;
  FakeCamera& operator=(const FakeCamera&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>", the address an operator would enter.
  std::string address() const;

  void setPartNumber(const std::string& value) { setValue(kUartPage, "SYF_STR0", value); }
  void setMac(const std::string& value) { setValue(kUartPage, "SYF_STR6", value); }
  void setFirmware(const std::string& value) { setValue(kServerPage, "SYS_VER", value); }
  // Sets (or adds) the item `name` of `page`, kept in order of first setting.
  void setValue(const std::string& page, const std::string& name, const std::string& value);
  // Serves `body` verbatim for `page` instead of its items.
  void setBody(const std::string& page, const std::string& body);
  // Answers the pages with `status` (their bodies unchanged: give an error page with setBody).
  void setStatus(int status);
  // While true, requests are held unanswered.
  void setHang(bool hang);

  // The paths of the requests received, in order of arrival.
  std::vector<std::string> requestPaths() const;

 private:
  struct Page {
    std::vector<std::pair<std::string, std::string>> items;
    bool verbatim = false;
    std::string body;
  };

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, Page> pages_;      // GUARDED_BY(mutex_)
  int status_ = 200;                       // GUARDED_BY(mutex_)
  bool hang_ = false;                      // GUARDED_BY(mutex_)
  bool ending_ = false;                    // GUARDED_BY(mutex_)
  std::vector<std::string> requestPaths_;  // GUARDED_BY(mutex_)
};

}  // namespace activation::testing
