// The operator station (tools/station, what scripts/run.sh starts) run headless in a
// temporary working directory: the service and the simulators come up on their fixed ports,
// and an interrupt takes all of them down again. Uses port 8095: runs alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_dir.h"

// Lets the spawned station inherit the test's environment.
extern char** environ;

namespace activation::testing {
namespace {

// The 300 ms connect timeout keeps polling quick when nothing listens, and the 10 s read timeout
// allows for slow pages. The result is false when no reply arrives.
httplib::Result get(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(0, 300000);
  client.set_read_timeout(10, 0);
  return client.Get(path);
}

// The station as a child process; killed (and with it the service it runs) if a test ends
// before stopping it.
class StationProcess {
 public:
  explicit StationProcess(const TempDir& dir) : dir_(dir) {}
  // Only while the station is unreaped: SIGTERM, up to 15 s for it to end, then SIGKILL and a
  // blocking waitpid, so that no zombie is left.
  ~StationProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGTERM);
      waitForExit(std::chrono::seconds(15));
      if (!status_) ::kill(pid_, SIGKILL);
      int status = 0;
      if (!status_) ::waitpid(pid_, &status, 0);
    }
  }

  // True only means the spawn succeeded; waitUntilServing tells whether the station came up.
  bool start() {
    std::string binary = binaryDir() + "/tools/station";
    std::string service = binaryDir() + "/activation-service";
    std::string catalog = sourceDir() + "/workdir/product/productcatalog.json";
    std::string root = dir_.path();
    std::string log = dir_.file("station.log");
    std::string rootFlag = "--root", serviceFlag = "--service", catalogFlag = "--catalog";
    char* argv[] = {binary.data(),  rootFlag.data(),    root.data(),    serviceFlag.data(),
                    service.data(), catalogFlag.data(), catalog.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null and standard output is truncated into station.log. The
    // dup2 comes after the open, so standard error goes to the same log.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0;
  }

  // Waits until the service answers on port 8095 (true) or the station has ended (false).
  bool waitUntilServing() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // A zero wait only reaps a station that has already ended, which stops the polling early.
      if (waitForExit(std::chrono::milliseconds(0))) return false;
      // Any reply to /css/, whatever its status, counts as serving.
      if (get(8095, "/css/")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void interrupt() { ::kill(pid_, SIGINT); }

  std::optional<int> waitForExit(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // A death by signal becomes 128 plus the signal number, so it can never read as exit code
        // 0.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

  std::string log() const { return dir_.read("station.log"); }

 private:
  // Held by reference, so the TempDir must outlive this object.
  const TempDir& dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

TEST(Station, ServesTheServiceAndItsControlPageAndStopsEverythingOnInterrupt) {
  TempDir dir;
  const std::string prepare =
      "bash " + sourceDir() + "/tools/station/prepare.sh " + dir.path() + " >/dev/null";
  // prepare.sh fills the temporary directory, including a config whose device prefix points into
  // it.
  ASSERT_EQ(std::system(prepare.c_str()), 0);
  EXPECT_NE(dir.read("config.json").find("\"kvor6_device_prefix\": \"" + dir.file("dev/ttyACM")),
            std::string::npos)
      << dir.read("config.json");

  StationProcess station(dir);
  ASSERT_TRUE(station.start());
  ASSERT_TRUE(station.waitUntilServing()) << station.log();

  auto product = get(8095, "/product");
  ASSERT_TRUE(product);
  EXPECT_EQ(product->status, 200);
  auto control = get(8097, "/");
  ASSERT_TRUE(control) << station.log();
  EXPECT_EQ(control->status, 200);
  // The control page on 8097 must list the first simulated device node as plugged in.
  EXPECT_NE(control->body.find(dir.file("dev/ttyACM0") + ": plugged in"), std::string::npos)
      << control->body;
  // A simulated camera answers on port 8101.
  auto camera = get(8101, "/asp-get/fwuartget.asp");
  ASSERT_TRUE(camera);
  EXPECT_NE(camera->body.find("SYF_STR0=\"CAM-LPR-08\";"), std::string::npos) << camera->body;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dev/ttyACM0")));

  station.interrupt();
  // After SIGINT the station must exit with 0 within 20 s and leave no service, no control page
  // and no device link behind.
  EXPECT_EQ(station.waitForExit(std::chrono::seconds(20)), std::optional<int>(0)) << station.log();
  EXPECT_FALSE(get(8095, "/css/")) << "the service outlived the station";
  EXPECT_FALSE(get(8097, "/")) << "the control page outlived the station";
  EXPECT_FALSE(std::filesystem::exists(dir.file("dev/ttyACM0")));
}

}  // namespace
}  // namespace activation::testing
