// ServiceChild: the activation service run by the station as a child process in a process
// group of its own, in the station's working directory, with the stand-in programs first on
// PATH. The child is killed if the station dies without stopping it (parent-death signal),
// so no service outlives the station.
// Thread-safety: one owner thread (the station's main thread, which must outlive the child:
// the parent-death signal follows the thread that started it).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace station {

class ServiceChild {
 public:
  struct Options {
    std::string binary;          // the service's executable
    std::string workdir;         // its working directory (absolute)
    std::string programsDir;     // the stand-in programs, put first on PATH (absolute)
    std::string controlAddress;  // the control page, for the stand-ins ("127.0.0.1:8097")
  };

  ServiceChild() = default;
  // Stops the child if it runs.
  ~ServiceChild();
  ServiceChild(const ServiceChild&) = delete;
  ServiceChild& operator=(const ServiceChild&) = delete;

  // Starts the service; false with `error` set when it cannot be started.
  bool start(const Options& options, std::string* error);
  // A descriptor that becomes readable when the child ends (-1 before start()).
  int exitDescriptor() const { return pidfd_; }
  // Collects the child's exit status once it has ended; none while it runs.
  std::optional<int> exitStatus();
  // SIGTERM to the child's process group, SIGKILL after `graceMilliseconds`; waits for it.
  void stop(int graceMilliseconds = 5000);

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
};

}  // namespace station
