// The real binary: start-up order and failures, routing and page conventions over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "support/fake_manufacturing_server.h"
#include "support/log_lines.h"
#include "support/raw_http_client.h"
#include "support/service_process.h"
#include "support/zip_builder.h"

namespace activation {
namespace {

using namespace std::chrono_literals;
using testing::ServiceProcess;

// Each generated page must carry these four headers; Expires is only required to be non-empty.
void expectNoCacheHeaders(const ServiceProcess::Response& response) {
  EXPECT_EQ(response.header("Cache-Control"),
            "no-cache, private, no-store, must-revalidate, max-age=0");
  EXPECT_FALSE(response.header("Expires").empty());
  EXPECT_EQ(response.header("Pragma"), "no-cache");
  EXPECT_EQ(response.header("X-Accel-Expires"), "0");
}

// With the manufacturing server unreachable, loading the catalog fails and is logged, yet the
// service still serves pages.
TEST(StartupE2E, ServesWithTheManufacturingServerDown) {
  ServiceProcess service;
  ASSERT_TRUE(service.start()) << service.log();
  EXPECT_NE(service.log().find("Activation service started, version 2.0.7"), std::string::npos);
  EXPECT_NE(service.log().find("Error loading product catalog: "), std::string::npos)
      << service.log();
  // The first sudo call makes the firmware stop script executable.
  EXPECT_EQ(service.programs().calls("sudo").at(0),
            (std::vector<std::string>{"chmod", "+x", "kvor6_firmware/service-stop.sh"}));

  // Unknown paths, including ones under /product, get the index page with status 200 rather than a
  // 404.
  for (const char* path : {"/", "/menu/", "/no/such/page", "/product/unknown"}) {
    auto page = service.get(path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8") << path;
    EXPECT_EQ(testing::countOf(page.body, "class=\"menu-item"), 1) << path;  // the index page
    expectNoCacheHeaders(page);
  }
  for (const char* path : {"/menu", "/product"}) {
    auto page = service.get(path);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8") << path;
    expectNoCacheHeaders(page);
  }
  auto product = service.get("/product");
  // A POST to /product must return the same page as a GET.
  auto posted = service.request("POST", "/product");
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(posted.body, product.body);
  EXPECT_NE(product.body.find("id=\"connect\""), std::string::npos);  // the selection view

  auto css = service.get("/css/style.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.contentType, "text/css; charset=utf-8");
  // Static files carry none of the no-cache headers.
  EXPECT_TRUE(css.header("Cache-Control").empty());
  // A directory named without its trailing slash is redirected.
  EXPECT_EQ(service.get("/css").status, 301);
  // A client of its own sends the Range header: bytes=0-3 asks for the first four bytes, so the
  // 206 body must equal the first four bytes of the full file.
  httplib::Client client("127.0.0.1", 8095);
  auto range = client.Get("/css/style.css", {{"Range", "bytes=0-3"}});
  ASSERT_TRUE(range);
  EXPECT_EQ(range->status, 206);
  EXPECT_EQ(range->body, css.body.substr(0, 4));
  EXPECT_EQ(service.get("/jquery/app.js").status, 200);
  EXPECT_EQ(service.get("/jquery/missing.js").status, 404);
  // A path with dot segments is redirected to the cleaned path rather than served.
  auto unclean = service.get("/product/../menu");
  EXPECT_EQ(unclean.status, 301);
  EXPECT_EQ(unclean.header("Location"), "/menu");
}

// Raw requests let the test send an unknown method and a POST with no Content-Length; each reply
// must equal the page a GET returns.
TEST(StartupE2E, AnyMethodAndAPostWithoutBodyAreAnsweredAtOnce) {
  ServiceProcess service;
  ASSERT_TRUE(service.start()) << service.log();
  auto index = service.get("/");
  ASSERT_EQ(index.status, 200);
  struct Case {
    const char* request;
    const char* page;
  } cases[] = {
      {"PROPFIND / HTTP/1.1\r\nHost: device\r\n\r\n", "/"},
      {"FOO /no/such/page HTTP/1.1\r\nHost: device\r\n\r\n", "/"},
      // No Content-Length, no body: the client waits for the reply with the connection open.
      {"POST /menu HTTP/1.1\r\nHost: device\r\n\r\n", "/menu"},
  };
  for (const Case& c : cases) {
    testing::RawHttpClient client("127.0.0.1", 8095);
    ASSERT_TRUE(client.send(c.request)) << c.request;
    auto reply = client.read();
    ASSERT_TRUE(reply) << c.request;
    EXPECT_EQ(reply->result_int(), 200) << c.request;
    EXPECT_EQ(reply->body(), service.get(c.page).body) << c.request;
  }
}

TEST(StartupE2E, AnsweredOverIpv6) {
  // The service must also accept on the IPv6 loopback, on the same port.
  if (!testing::hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  ServiceProcess service;
  ASSERT_TRUE(service.start()) << service.log();
  testing::RawHttpClient client("::1", 8095);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: [::1]:8095\r\n\r\n"));
  auto reply = client.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->result_int(), 200);
  EXPECT_EQ(reply->body(), service.get("/").body);
}

TEST(StartupE2E, DownloadsTheCatalogAtStartUp) {
  testing::FakeManufacturingServer server;
  server.setCatalog({200, testing::zipBytes({{"productcatalog.json", R"({"products": [
      {"model": "Downloaded model", "part_number": "D-1", "revision": "Z", "name": "New"}]})"}})});
  ServiceProcess service;
  service.setServer(server.baseUrl());
  ASSERT_TRUE(service.start()) << service.log();
  // Exactly one catalog request at start-up. Afterwards the extracted JSON is in place and the
  // downloaded zip is gone.
  EXPECT_EQ(server.catalogRequests(), 1);
  EXPECT_EQ(service.log().find("Error loading product catalog"), std::string::npos);
  EXPECT_NE(service.workdir().read("product/productcatalog.json").find("Downloaded model"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(service.workdir().file("product/productcatalog.zip")));
}

// Each case damages a fresh work directory before start. Missing files and invalid config exit
// with 1, template failures with 255, and no case reaches the stopped message.
TEST(StartupE2E, FatalFailures) {
  struct Case {
    const char* name;
    std::function<void(testing::TempDir&)> damage;
    int status;
    const char* logged;
  } cases[] = {
      {"no catalog",
       [](testing::TempDir& d) { std::filesystem::remove(d.file("product/productcatalog.json")); },
       1, "productcatalog.json"},
      {"no config", [](testing::TempDir& d) { std::filesystem::remove(d.file("config.json")); }, 1,
       "config.json"},
      {"invalid config", [](testing::TempDir& d) { d.write("config.json", "{\"server\": 5}"); }, 1,
       "server"},
      {"no test definition",
       [](testing::TempDir& d) {
         std::filesystem::remove(d.file("product/kvor6_relay_test.json"));
       },
       1, "kvor6_relay_test.json"},
      {"empty templates",
       [](testing::TempDir& d) {
         std::filesystem::remove_all(d.file("templates"));
         // An empty templates directory, rather than a missing one.
         std::filesystem::create_directory(d.file("templates"));
       },
       255, "Cannot parse templates:  "},
      {"broken template", [](testing::TempDir& d) { d.write("templates/name", "{{#Open}}"); }, 255,
       "Cannot parse templates:  template: name"},
  };
  for (const Case& c : cases) {
    ServiceProcess service;
    c.damage(service.workdir());
    // start reports false because the service never serves; waitForExit then gives its status
    // within 10 s.
    EXPECT_FALSE(service.start()) << c.name;
    EXPECT_EQ(service.waitForExit(10s), c.status) << c.name << "\n" << service.log();
    EXPECT_NE(service.log().find(c.logged), std::string::npos) << c.name << "\n" << service.log();
    EXPECT_EQ(service.log().find("Activation service stopped"), std::string::npos);
  }
}

TEST(StartupE2E, PortTakenIsFatal) {
  ServiceProcess first;
  ASSERT_TRUE(first.start());
  ServiceProcess second;
  // The second start finds the first service answering on the port and reports success, yet its
  // own process must exit with 1.
  EXPECT_TRUE(second.start(/*portTakenOnPurpose=*/true));  // it is the first service that answers
  EXPECT_EQ(second.waitForExit(10s), 1) << second.log();
}

}  // namespace
}  // namespace activation
