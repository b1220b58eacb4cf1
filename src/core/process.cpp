#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace activation {
namespace {

// Owns a pipe's two ends.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void drain(Pipe& out, Pipe& err, ProcessResult* result) {
  struct pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
  std::string* sinks[2] = {&result->out, &result->err};
  int open = 2;
  char buffer[8192];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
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

  pid_t pid = -1;
  int spawned =
      ::posix_spawnp(&pid, process.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return ErrnoStatus("exec: \"" + process.program + "\"", spawned);

  ::close(out.write);
  out.write = -1;
  ::close(err.write);
  err.write = -1;
  ProcessResult result;
  drain(out, err, &result);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return ErrnoStatus("wait " + process.program, errno);
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exitStatus = 128 + WTERMSIG(status);
  }
  return result;
}

Result<ProcessResult> runShell(const std::string& commandLine) {
  return runProcess(ProcessSpec{"bash", {"-c", commandLine}, ""});
}

Status exitError(const ProcessResult& result) {
  if (result.exitStatus == 0) return Status::Ok();
  return Status::Error("exit status " + std::to_string(result.exitStatus));
}

}  // namespace activation
