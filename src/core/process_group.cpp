#include "core/process_group.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace activation {

Result<std::unique_ptr<ProcessGroup>> ProcessGroup::start(const ProcessSpec& process) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);  // nothing else
  if (!process.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, process.workingDirectory.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, led by the child

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(process.program.c_str()));
  for (const std::string& arg : process.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int spawned =
      ::posix_spawnp(&pid, process.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return ErrnoStatus("exec: \"" + process.program + "\"", spawned);
  return std::unique_ptr<ProcessGroup>(new ProcessGroup(pid));
}

ProcessGroup::~ProcessGroup() { kill(); }

void ProcessGroup::kill() {
  if (reaped_) return;
  reaped_ = true;
  // The child is not reaped yet, so its pid (and with it the group id) cannot have been
  // reused; the group may outlive its leader while workers remain.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace activation
