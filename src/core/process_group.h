// A program started in the background in a process group of its own, so that killing it
// reaches every process it has started (load programs fork workers that a signal to the
// parent alone would leave running). Its output goes to /dev/null. The handle owns the
// child: kill() ends the whole group and reaps the child, and the destructor does the same,
// so no child is left running or unreaped. One owner thread at a time.
#pragma once

#include <sys/types.h>

#include <memory>

#include "core/process.h"
#include "core/status.h"

namespace activation {

class ProcessGroup {
 public:
  // Starts `process` (by name through PATH, argument vector, optional working directory)
  // without waiting for it. Fails when it cannot be started.
  static Result<std::unique_ptr<ProcessGroup>> start(const ProcessSpec& process);

  ~ProcessGroup();
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;

  // Sends SIGKILL to every process of the group and reaps the child; later calls do nothing.
  void kill();

  pid_t pid() const { return pid_; }

 private:
  explicit ProcessGroup(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
};

}  // namespace activation
