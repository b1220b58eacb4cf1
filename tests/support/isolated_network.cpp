/*
 * Reruns the current test in new user and network namespaces through unshare, marking the child
 * with an environment variable. It also gives the inner run helpers to shape its interfaces:
 * loopback up through ioctl, and a veth pair through the ip tool.
 */
#include "support/isolated_network.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/process.h"

namespace activation::testing {
namespace {

constexpr const char* kInside = "ACTIVATION_E2E_ISOLATED_NETWORK";

bool ip(const std::vector<std::string>& args) {
  for (const char* program : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    // Only the first executable ip found is run, and its result decides with no fallback to the
    // next path.
    if (::access(program, X_OK) != 0) continue;
    auto run = runProcess({program, args, ""});
    return run.ok() && run->exitStatus == 0;
  }
  return false;
}

}  // namespace

bool isolatedNetworkInside() { return std::getenv(kInside) != nullptr; }

bool runInIsolatedNetwork(std::string* output, int* exitStatus) {
  char self[PATH_MAX] = {};
  // The buffer is zeroed and readlink gets one byte less, so the path stays terminated.
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The filter narrows the rerun to this one test.
  std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // A trial unshare of true shows whether namespaces can be made here before the real rerun.
  auto probe = runProcess({"unshare", {"-rn", "true"}, ""});
  if (!probe.ok() || probe->exitStatus != 0) return false;
  auto run = runProcess({"unshare",
                         {"-rn", "env", std::string(kInside) + "=1", self, filter},
                         "",
                         std::chrono::minutes(5)});
  if (!run.ok()) return false;
  *output = run->out + run->err;
  *exitStatus = run->exitStatus;
  return true;
}

bool bringLoopbackUp() {
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  struct ifreq request {};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(sock, SIOCGIFFLAGS, &request) == 0;
  // The flags were read first, so OR-ing in IFF_UP keeps the interface's other flags when written
  // back.
  request.ifr_flags |= IFF_UP;
  up = up && ::ioctl(sock, SIOCSIFFLAGS, &request) == 0;
  ::close(sock);
  return up;
}

bool addUniversalMacInterface() {
  // && stops at the first failing step.
  return ip({"link", "add", "test0", "address", "00:00:5e:00:53:01", "type", "veth", "peer", "name",
             "test1"}) &&
         ip({"link", "set", "test0", "up"}) && ip({"link", "set", "test1", "up"});
}

}  // namespace activation::testing
