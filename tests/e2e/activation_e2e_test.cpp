// The real binary on a machine without a MAC address of its own: the test runs itself again
// in a network namespace of its own, where loopback is the only interface.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/process.h"
#include "support/fake_manufacturing_server.h"
#include "support/service_process.h"

namespace activation {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInside = "ACTIVATION_E2E_ISOLATED_NETWORK";

bool bringLoopbackUp() {
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  struct ifreq request {};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(sock, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ::ioctl(sock, SIOCSIFFLAGS, &request) == 0;
  ::close(sock);
  return up;
}

// Runs the current test again in a new network namespace; false when namespaces are not
// available here.
bool runInIsolatedNetwork(std::string* output, int* exitStatus) {
  char self[PATH_MAX] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  auto probe = runProcess({"unshare", {"-rn", "true"}, ""});
  if (!probe.ok() || probe->exitStatus != 0) return false;
  auto run = runProcess({"unshare", {"-rn", "env", std::string(kInside) + "=1", self, filter}, ""});
  if (!run.ok()) return false;
  *output = run->out + run->err;
  *exitStatus = run->exitStatus;
  return true;
}

TEST(ActivationE2E, WithoutAUniversalMacAddressNoSerialNumberIsRequested) {
  if (std::getenv(kInside) == nullptr) {
    std::string output;
    int exitStatus = -1;
    if (!runInIsolatedNetwork(&output, &exitStatus)) {
      GTEST_SKIP() << "no network namespaces here";
    }
    EXPECT_EQ(exitStatus, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  // Inside: loopback (six zero bytes) is the only interface.
  ASSERT_TRUE(bringLoopbackUp());
  testing::FakeManufacturingServer server;
  testing::ServiceProcess service;
  service.setServer(server.baseUrl());
  ASSERT_TRUE(service.start()) << service.log();
  EXPECT_EQ(service.get("/product/connect").status, 200);
  EXPECT_TRUE(service.waitForLog("Error connecting to the manufacturing server: ", 5s))
      << service.log();
  EXPECT_EQ(server.serialNumberQueries(), std::vector<std::string>{});
  EXPECT_EQ(service.log().find("00:00:00:00:00:00"), std::string::npos) << service.log();
}

}  // namespace
}  // namespace activation
