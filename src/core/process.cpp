/*
 * Runs one program to completion. posix_spawnp starts it in a new process group, with /dev/null as
 * input and two close-on-exec pipes for output. drain() collects both pipes with poll() until they
 * end or the deadline passes, and then a pidfd bounds the wait for the program itself. A kill at
 * either deadline hits the whole group, and waitpid reaps the child last.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace activation {
namespace {

// Owns a pipe's two ends.
struct Pipe {
  int read = -1;
  int write = -1;
  // Ends set to -1 are skipped, so runProcess marks the write ends it has already closed.
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    // Close-on-exec keeps these ends out of spawned programs; the dup2 copies made for the child
    // are inheritable.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

// Reads the child's output until both pipes end. At `deadline` the child's process group
// (`group`) is killed, which ends the pipes too.
void drain(Pipe& out, Pipe& err, pid_t group, std::chrono::steady_clock::time_point deadline,
           ProcessResult* result) {
  struct pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
  std::string* sinks[2] = {&result->out, &result->err};
  int open = 2;
  char buffer[8192];
  while (open > 0) {
    int timeout = -1;
    if (!result->timedOut) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Rounded up by 1 ms so truncation cannot wake poll before the deadline, for example 1.9 ms
      // left gives 2. After the kill, the group's end closes the pipes, so poll then waits without
      // a limit.
      timeout = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
    }
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A zero return before the deadline just polls again; at the deadline the group is killed
    // once, and reading goes on until both pipes end.
    if (ready == 0) {
      if (std::chrono::steady_clock::now() < deadline) continue;
      ::kill(-group, SIGKILL);
      result->timedOut = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

ProcessResult finish(int status, ProcessResult result) {
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // For example, a child ended by SIGKILL (9) reports 137.
    result.exitStatus = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace

Result<ProcessResult> runProcess(const ProcessSpec& process) {
  Pipe out, err;
  if (!out.open() || !err.open()) return ErrnoStatus("pipe", errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  // Nothing else reaches the child, also no descriptor a library opened without
  // close-on-exec or the service inherited itself.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!process.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, process.workingDirectory.c_str());
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(process.program.c_str()));
  for (const std::string& arg : process.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // A group of its own, so that at the time limit whatever it started goes with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  // Taken before spawning, so start-up time counts against the limit.
  const auto deadline = std::chrono::steady_clock::now() + process.timeLimit;
  pid_t pid = -1;
  int spawned =
      ::posix_spawnp(&pid, process.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns its error number instead of setting errno.
  if (spawned != 0) return ErrnoStatus("exec: \"" + process.program + "\"", spawned);

  ::close(out.write);
  out.write = -1;
  ::close(err.write);
  err.write = -1;
  ProcessResult result;
  drain(out, err, pid, deadline, &result);
  // The output can end before the program does (it closed both): the limit still holds.
  if (!result.timedOut) {
    // If no pidfd can be opened, the limit is not applied here, and waitpid below waits as long as
    // the program runs.
    int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (ended >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const int timeout = left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
      pollfd wait{ended, POLLIN, 0};  // readable once the program has ended
      int ready;
      do {
        ready = ::poll(&wait, 1, timeout);
      } while (ready < 0 && errno == EINTR);
      if (ready == 0) {
        ::kill(-pid, SIGKILL);
        result.timedOut = true;
      }
      ::close(ended);
    }
  }

  int status = 0;
  // Reaping comes last: until then the pid, and with it the group id that kill uses, cannot be
  // reused.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return ErrnoStatus("wait " + process.program, errno);
  }
  return finish(status, std::move(result));
}

Result<ProcessResult> runShell(const std::string& commandLine) {
  return runProcess(ProcessSpec{"bash", {"-c", commandLine}, ""});
}

Status exitError(const ProcessResult& result) {
  if (result.exitStatus == 0 && !result.timedOut) return Status::Ok();
  // A child killed at its limit by SIGKILL reads "killed at its time limit, exit status 137".
  return Status::Error((result.timedOut ? "killed at its time limit, " : "") +
                       std::string("exit status ") + std::to_string(result.exitStatus));
}

}  // namespace activation
