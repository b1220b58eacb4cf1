// The real binary on a machine without a MAC address of its own: the test runs itself again
// in a network namespace of its own, where loopback is the only interface.
#include <gtest/gtest.h>

#include "support/fake_manufacturing_server.h"
#include "support/isolated_network.h"
#include "support/service_process.h"

namespace activation {
namespace {

using namespace std::chrono_literals;

TEST(ActivationE2E, WithoutAUniversalMacAddressNoSerialNumberIsRequested) {
  if (!testing::isolatedNetworkInside()) {
    std::string output;
    int exitStatus = -1;
    if (!testing::runInIsolatedNetwork(&output, &exitStatus)) {
      GTEST_SKIP() << "no network namespaces here";
    }
    EXPECT_EQ(exitStatus, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  // Inside: loopback (six zero bytes) is the only interface.
  ASSERT_TRUE(testing::bringLoopbackUp());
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
