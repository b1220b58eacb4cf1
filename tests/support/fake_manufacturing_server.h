// An in-process manufacturing server on 127.0.0.1 (a free port): serial numbers, record
// uploads and the catalog archive, with replies set by the test and every request
// recorded. Serves on a thread it owns; the destructor stops and joins it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace activation::testing {

class FakeManufacturingServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };

  // Listens on `port` of 127.0.0.1 (0: a free port).
  explicit FakeManufacturingServer(int port = 0);
  ~FakeManufacturingServer();

  // "http://127.0.0.1:<port>/", the "server" of config.json.
  std::string baseUrl() const;

  void setSerialNumberReply(Reply reply);
  void setUploadReply(Reply reply);
  void setCatalog(Reply reply);

  // The "uid" of every serial-number request, in order.
  std::vector<std::string> serialNumberQueries() const;
  // The body of every upload, in order.
  std::vector<std::string> uploads() const;
  // The Content-Type of every upload.
  std::vector<std::string> uploadContentTypes() const;
  int catalogRequests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  Reply serialNumberReply_{200, R"({"serial_number": "SN1001", "return_code": "OK"})"};
  Reply uploadReply_{200, R"({"return_code": "OK", "error_message": ""})"};
  Reply catalogReply_{404, ""};
  std::vector<std::string> serialNumberQueries_;
  std::vector<std::string> uploads_;
  std::vector<std::string> uploadContentTypes_;
  int catalogRequests_ = 0;
};

}  // namespace activation::testing
