// Hostile values through the real binary: markup in the catalog, the serial number, camera
// addresses and firmware names never reaches a page unescaped; shell syntax in the serial
// number reaches no shell; an archive entry and a static path never leave their directory.
// Runs in a network of its own whose interface has a universal MAC address, so that the
// service asks for a serial number.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fake_manufacturing_server.h"
#include "support/isolated_network.h"
#include "support/service_process.h"
#include "support/zip_builder.h"

namespace activation {
namespace {

using namespace std::chrono_literals;

const std::string kScript = "<script>alert(1)</script>";
const std::string kImage = "\"><img src=x onerror=alert(1)>";

std::string catalog() {
  nlohmann::json product = {
      {"model", "M" + kScript},
      {"part_number", "P1"},
      {"revision", "A"},
      {"name", kImage},
      {"components", {{{"name", "lpr_camera"}, {"type", "fw_module"}, {"firmware", "1"}}}},
      {"qc_tests", {"kvor6_relay_test"}}};
  return nlohmann::json{{"products", {product}}}.dump();
}

// Escapes what a query value needs here.
std::string queryValue(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

void expectNoMarkup(const std::string& where, const std::string& body) {
  for (const std::string& payload : {std::string("<script>alert"), std::string("<img src=x")}) {
    EXPECT_EQ(body.find(payload), std::string::npos) << where << ":\n" << body;
  }
}

TEST(HostileInputE2E, HostileValuesStayTextAndInTheirPlace) {
  if (!testing::isolatedNetworkInside()) {
    std::string output;
    int exitStatus = -1;
    if (!testing::runInIsolatedNetwork(&output, &exitStatus)) {
      GTEST_SKIP() << "no network namespaces here";
    }
    if (output.find("no interface with a universal MAC address") != std::string::npos) {
      GTEST_SKIP() << "\"ip\" cannot add an interface here";
    }
    EXPECT_EQ(exitStatus, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  ASSERT_TRUE(testing::bringLoopbackUp());
  if (!testing::addUniversalMacInterface()) {
    GTEST_SKIP() << "no interface with a universal MAC address";
  }
  testing::FakeManufacturingServer server;
  // The start-up download brings an entry that climbs out of the product directory.
  server.setCatalog({200, testing::zipBytes({{"../../escaped.txt", "out"}})});
  server.setSerialNumberReply(
      {200, R"({"serial_number": "SN<img src=x onerror=alert(1)>$(touch pwned)`touch pwned2`",)"
            R"( "return_code": "OK"})"});
  testing::ServiceProcess service;
  service.setServer(server.baseUrl());
  service.workdir().write("secret.txt", "kvor6_device_prefix");
  ASSERT_TRUE(service.start()) << service.log();
  testing::TempDir& dir = service.workdir();
  EXPECT_FALSE(std::filesystem::exists(dir.file("../escaped.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("escaped.txt")));
  EXPECT_NE(service.log().find("zip: illegal file path: ../../escaped.txt"), std::string::npos)
      << service.log();

  // Connect and activate with the hostile catalog and serial number.
  server.setCatalog({200, testing::zipBytes({{"productcatalog.json", catalog()}})});
  const std::string model = "M" + kScript;
  std::vector<std::pair<std::string, testing::ServiceProcess::Response>> pages;
  pages.emplace_back("connect", service.get("/product/connect"));
  ASSERT_EQ(server.serialNumberQueries().size(), 1u) << service.log();
  pages.emplace_back("part numbers",
                     service.get("/product/load-part-numbers?model=" + queryValue(model)));
  pages.emplace_back("revisions", service.get("/product/load-revisions?partNumber=P1"));
  pages.emplace_back("name", service.get("/product/load-name?partNumber=P1&revision=A"));
  pages.emplace_back("activate", service.get("/product/activate"));
  EXPECT_NE(service.get("/product/activate-status").body.find("passed"), std::string::npos)
      << service.log();
  // The host name and the serial number went as single arguments; nothing ran them.
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned2")));

  // A camera address and a firmware name with markup.
  pages.emplace_back("check", service.get("/product/check?lpr_camera=" + queryValue(kImage)));
  pages.emplace_back("firmware", service.upload("/kvor6/update-firmware", "firmware",
                                                "KVOR6_" + kScript + ".bin", "KVOR6 image"));
  for (const char* path : {"/", "/menu", "/product", "/product/report", "/kvor6_relay_test"}) {
    pages.emplace_back(path, service.get(path));
  }
  for (const auto& [where, page] : pages) expectNoMarkup(where, page.body);
  // The pages do show the values, as text.
  const std::string product = service.get("/product").body;
  EXPECT_NE(product.find("SN&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << product;

  // Static trees keep to their directories.
  for (const char* path : {"/css/../secret.txt", "/css/%2e%2e/secret.txt",
                           "/jquery/..%2f..%2fsecret.txt", "/css//..//secret.txt"}) {
    auto reply = service.get(path);
    EXPECT_EQ(reply.body.find("kvor6_device_prefix"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace activation
