/*
 * Runs ManufacturingClient against a fake manufacturing server with one fixed interface. It checks
 * the serial-number query and its failures, and that product uploads are skipped when unchanged,
 * retried after a rejection and never sent when they are not valid JSON.
 */
#include "activation/manufacturing_client.h"

#include <gtest/gtest.h>

#include "support/fake_manufacturing_server.h"

namespace activation {
namespace {

// One interface that is up with a universal address, so the uid sent is "00:04:4b:ab:cd:ef".
InterfaceLister oneInterface() {
  return []() -> Result<std::vector<NetworkInterface>> {
    return std::vector<NetworkInterface>{{2, "eth0", true, {0x00, 0x04, 0x4b, 0xab, 0xcd, 0xef}}};
  };
}

class ManufacturingClientTest : public ::testing::Test {
 protected:
  testing::FakeManufacturingServer server_;
  ManufacturingClient client_{server_.baseUrl(), Timings{}, oneInterface()};
};

TEST_F(ManufacturingClientTest, SerialNumberForTheFirstMacAddress) {
  auto serial = client_.getSerialNumber();
  ASSERT_TRUE(serial.ok()) << serial.error();
  EXPECT_EQ(*serial, "SN1001");
  EXPECT_EQ(server_.serialNumberQueries(), std::vector<std::string>{"00:04:4b:ab:cd:ef"});
}

TEST_F(ManufacturingClientTest, SerialNumberFailures) {
  struct Case {
    testing::FakeManufacturingServer::Reply reply;
    const char* error;
  } cases[] = {
      {{200, R"({"serial_number": "SN9", "return_code": "NOT_FOUND"})"}, "NOT_FOUND"},
      {{500, "<html>oops</html>"}, nullptr},
  };
  // The first reply is well formed but refused, so the error is its return code; the second is not
  // JSON at all, so only the failure itself is checked.
  for (const Case& c : cases) {
    server_.setSerialNumberReply(c.reply);
    auto serial = client_.getSerialNumber();
    ASSERT_FALSE(serial.ok());
    if (c.error != nullptr) {
      EXPECT_EQ(serial.error(), c.error);
    }
  }
  // An empty interface list fails before any request is made.
  ManufacturingClient noInterfaces(server_.baseUrl(), Timings{}, [] {
    return Result<std::vector<NetworkInterface>>(std::vector<NetworkInterface>{});
  });
  EXPECT_FALSE(noInterfaces.getSerialNumber().ok());
  // Port 1 on the loopback address is expected to refuse the connection, which gives a transport
  // error.
  ManufacturingClient down("http://127.0.0.1:1/", Timings{}, oneInterface());
  EXPECT_FALSE(down.getSerialNumber().ok());
}

// The repeat with the same text is skipped, so the fake sees one upload until the text changes.
TEST_F(ManufacturingClientTest, UnchangedRecordIsUploadedOnce) {
  EXPECT_TRUE(client_.sendProductInfo("{\"a\": 1}").ok());
  EXPECT_TRUE(client_.sendProductInfo("{\"a\": 1}").ok());
  EXPECT_EQ(server_.uploads(), std::vector<std::string>{"{\"a\": 1}"});
  EXPECT_EQ(server_.uploadContentTypes(), std::vector<std::string>{"application/json"});
  EXPECT_TRUE(client_.sendProductInfo("{\"a\": 2}").ok());
  EXPECT_EQ(server_.uploads().size(), 2u);
}

// Three posts reach the server: the one answered 500, the one answered "FAIL" and the accepted
// one. The fourth call matches the accepted text and is skipped.
TEST_F(ManufacturingClientTest, RejectedUploadIsRetriedByTheNextSave) {
  server_.setUploadReply({500, ""});
  Status failed = client_.sendProductInfo("{}");
  EXPECT_EQ(failed.message(), "Error 500");
  server_.setUploadReply({200, R"({"return_code": "FAIL", "error_message": "unknown device"})"});
  EXPECT_EQ(client_.sendProductInfo("{}").message(), "unknown device");
  server_.setUploadReply({200, R"({"return_code": "OK"})"});
  EXPECT_TRUE(client_.sendProductInfo("{}").ok());
  EXPECT_TRUE(client_.sendProductInfo("{}").ok());
  EXPECT_EQ(server_.uploads().size(), 3u);
}

TEST_F(ManufacturingClientTest, InvalidRecordIsNotSent) {
  EXPECT_FALSE(client_.sendProductInfo("{truncated").ok());
  EXPECT_TRUE(server_.uploads().empty());
}

}  // namespace
}  // namespace activation
