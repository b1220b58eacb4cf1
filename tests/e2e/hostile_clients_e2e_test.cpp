// The real binary against clients that hold connections open without finishing a request.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/raw_http_client.h"
#include "support/service_process.h"

namespace activation {
namespace {

using testing::RawHttpClient;
using testing::ServiceProcess;

// A thousand clients that trickle a request head a byte at a time, far more than the server
// serves at once: an operator's page is still answered (within the client's 3 s limit).
TEST(HostileClientsE2E, AThousandTricklersDoNotLockAnOperatorOut) {
  ServiceProcess service;
  ASSERT_TRUE(service.start()) << service.log();
  const std::string head = "GET / HTTP/1.1\r\nHost: device\r\n\r\n";
  std::vector<std::unique_ptr<RawHttpClient>> tricklers;
  for (int i = 0; i < 1000; ++i) {
    tricklers.push_back(std::make_unique<RawHttpClient>("127.0.0.1", 8095));
    ASSERT_TRUE(tricklers.back()->connected()) << i;
    tricklers.back()->send(head.substr(0, 1));
  }
  for (size_t byte = 1; byte < 3; ++byte) {
    for (auto& trickler : tricklers) trickler->send(head.substr(byte, 1));
    RawHttpClient operatorClient("127.0.0.1", 8095);
    ASSERT_TRUE(operatorClient.send(head));
    auto page = operatorClient.read();
    ASSERT_TRUE(page) << "round " << byte;
    EXPECT_EQ(page->result_int(), 200);
    EXPECT_NE(page->body().find("Activation service"), std::string::npos);
  }
}

}  // namespace
}  // namespace activation
