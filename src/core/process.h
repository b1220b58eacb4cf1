// Running programs: always by name through PATH (so tests can put fakes first on PATH),
// with an argument vector that no shell sees; "bash" "-c" only for the fixed command lines
// the service owns. Standard input is /dev/null; the child's output is captured, never
// passed to the service's standard error. Any thread; each call owns its child.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/status.h"

namespace activation {

// How long a program may run unless its ProcessSpec says otherwise.
inline constexpr std::chrono::milliseconds kProcessTimeLimit{30000};

struct ProcessSpec {
  std::string program;            // looked up through PATH
  std::vector<std::string> args;  // without the program name
  std::string workingDirectory;   // empty: the service's own
  std::chrono::milliseconds timeLimit = kProcessTimeLimit;
};

struct ProcessResult {
  int exitStatus = 0;     // the exit code, or 128 + the signal that ended the child
  std::string out;        // standard output
  std::string err;        // standard error
  bool timedOut = false;  // killed at its time limit
};

// Runs the program in a process group of its own and waits for it. At its time limit the
// whole group is killed (SIGKILL), so no program it started lingers either. Fails only when
// it cannot be started; a non-zero exit status is a result, see exitError().
Result<ProcessResult> runProcess(const ProcessSpec& process);

// Runs one fixed command line through "bash" "-c".
Result<ProcessResult> runShell(const std::string& commandLine);

// Success for exit status 0, else the error "exit status N" (after "killed at its time
// limit, " when it was).
Status exitError(const ProcessResult& result);

}  // namespace activation
