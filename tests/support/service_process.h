// Runs the real service binary for end-to-end tests: a working directory made from
// workdir/ in a temporary directory, fake programs first on PATH, standard error captured.
// The service listens on its fixed port 8095, so these tests run one at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/fake_programs.h"
#include "support/temp_dir.h"

namespace httplib {
class Client;
}

namespace activation::testing {

class ServiceProcess {
 public:
  // Prepares the working directory (a copy of workdir/) and fake "sudo", "stty", "chmod",
  // "hostnamectl", "systemctl" programs; does not start the service.
  ServiceProcess();
  ~ServiceProcess();

  TempDir& workdir() { return workdir_; }
  FakePrograms& programs() { return programs_; }
  // Points config.json's "server" at `url` (the default points at a closed port).
  void setServer(const std::string& url);
  // Replaces config.json.
  void setConfig(const std::string& json);

  // Starts the binary; returns once it accepts connections on port 8095 (true) or has
  // exited (false). Fails at once, saying why, when another process holds the port, unless
  // the test took it on purpose.
  bool start(bool portTakenOnPurpose = false);
  // Sends `signal` to the running process.
  void sendSignal(int signal);
  // Waits for the process to end and returns its exit status (none at the deadline).
  std::optional<int> waitForExit(std::chrono::milliseconds deadline);
  // Everything the service wrote to standard error so far.
  std::string log() const;
  // Blocks until the log holds `text` (true) or the deadline passes (false).
  bool waitForLog(const std::string& text, std::chrono::milliseconds deadline) const;

  struct Response {
    int status = 0;
    std::string body;
    std::string contentType;
    std::string header(const std::string& name) const;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  Response request(const std::string& method, const std::string& target,
                   const std::string& body = "");
  Response get(const std::string& target) { return request("GET", target); }
  // A POST of a multipart form with one file field.
  Response upload(const std::string& target, const std::string& field, const std::string& fileName,
                  const std::string& content);

  // The service's peak resident memory so far (VmHWM), in KiB; -1 when it cannot be read.
  long peakResidentKiB() const;

 private:
  TempDir workdir_;
  FakePrograms programs_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

}  // namespace activation::testing
