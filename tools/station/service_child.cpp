/*
 * Runs the service as a child process with a rebuilt environment and working directory, and
 * follows it through its pid and a pidfd. start() forks and execs. exitStatus() reaps without
 * blocking and caches the result in status_, so waitpid is never called again on a reaped pid.
 * stop() signals the whole process group, waits on the pidfd for up to the grace time, then kills
 * the group and reaps the child.
 */
#include "service_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// Read directly, so that every variable is copied except the three set below.
extern char** environ;

namespace station {
namespace {

// The station's environment with PATH prefixed and the station's variables set.
std::vector<std::string> childEnvironment(const ServiceChild::Options& options) {
  std::vector<std::string> env;
  const char* path = std::getenv("PATH");
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Dropping these names first leaves each of them exactly once, with the station's value.
    if (text.starts_with("PATH=") || text.starts_with("STATION_ROOT=") ||
        text.starts_with("STATION_CONTROL=")) {
      continue;
    }
    env.push_back(std::move(text));
  }
  // If PATH is unset, "/usr/bin:/bin" follows programsDir.
  env.push_back("PATH=" + options.programsDir + ":" + (path ? path : "/usr/bin:/bin"));
  env.push_back("STATION_ROOT=" + options.workdir);
  env.push_back("STATION_CONTROL=" + options.controlAddress);
  return env;
}

}  // namespace

ServiceChild::~ServiceChild() {
  if (pid_ > 0 && !status_) stop();
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool ServiceChild::start(const Options& options, std::string* error) {
  // Everything the child needs is built before fork(): after it only async-signal-safe calls.
  std::vector<std::string> env = childEnvironment(options);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = options.binary;
  char* argv[] = {binary.data(), nullptr};
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl ran, the death signal would never come, so the child exits
    // when its parent has changed.
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    if (::chdir(options.workdir.c_str()) != 0) ::_exit(127);
    // The signal mask survives fork and exec, so it is cleared to let the service receive stop()'s
    // SIGTERM.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }
  pid_ = pid;
  ::setpgid(pid, pid);  // also here, so stop() finds the group whoever runs first
  // Without a pidfd there is nothing to wait on, so the child is stopped with no grace time.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd_ < 0) {
    *error = std::string("pidfd_open: ") + std::strerror(errno);
    stop(0);
    return false;
  }
  return true;
}

// The cached status is returned once set. A signal death is encoded as 128 plus the signal, e.g.
// SIGKILL (9) gives 137.
std::optional<int> ServiceChild::exitStatus() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

void ServiceChild::stop(int graceMilliseconds) {
  if (pid_ <= 0 || exitStatus()) return;
  ::kill(-pid_, SIGTERM);
  if (pidfd_ >= 0) {
    pollfd ended{pidfd_, POLLIN, 0};
    // Returns when the pidfd becomes readable or the grace time passes. EINTR restarts the wait
    // with the full grace time.
    while (::poll(&ended, 1, graceMilliseconds) < 0 && errno == EINTR) {
    }
  }
  if (!exitStatus()) ::kill(-pid_, SIGKILL);
  int status = 0;
  // The blocking waitpid reaps the child after SIGKILL, so no zombie remains.
  if (!status_ && ::waitpid(pid_, &status, 0) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

}  // namespace station
