/*
 * Exercises extraction and the download-and-unpack flow on temporary directories, using archives
 * built in memory and a fake manufacturing server that serves the catalog. Refusal cases check
 * both the error and what is left on disk. The concurrency case runs four loads at a time over ten
 * rounds.
 */
#include "product/catalog_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/fake_manufacturing_server.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace activation {
namespace {

using testing::TempDir;
using testing::writeZip;

TEST(Unzip, ExtractsFilesAndCreatesSubdirectories) {
  TempDir dir;
  // The "empty/" entry has no content; only its trailing slash makes it a directory.
  writeZip(dir.file("a.zip"),
           {{"productcatalog.json", "{}"}, {"defs/x/jetson_load.json", "[]"}, {"empty/", ""}});
  ASSERT_TRUE(unzip(dir.file("a.zip"), dir.file("product/")).ok());
  EXPECT_EQ(dir.read("product/productcatalog.json"), "{}");
  EXPECT_EQ(dir.read("product/defs/x/jetson_load.json"), "[]");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("product/empty")));
}

TEST(Unzip, RefusesEntriesThatLandOutsideAndStops) {
  struct Case {
    const char* name;
    bool refused;
  } cases[] = {
      {"../outside.json", true},
      {"a/../../outside.json", true},
      {"/abs.json", false},  // counts from the destination
      {"a/../inside.json", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Each bad name sits between two good entries: the first shows that extracted files stay, the
    // last shows that extraction stops at the refused one.
    writeZip(dir.file("a.zip"), {{"first.json", "1"}, {c.name, "x"}, {"last.json", "2"}});
    Status status = unzip(dir.file("a.zip"), dir.file("product"));
    EXPECT_EQ(status.ok(), !c.refused) << c.name;
    EXPECT_EQ(dir.read("product/first.json"), "1");
    // outside.json is looked for in the temp directory, one level above product, where both
    // refused names would land; "<missing>" is what read gives for an absent file.
    EXPECT_EQ(dir.read("outside.json"), "<missing>") << c.name;
    if (c.refused) {
      EXPECT_NE(status.message().find(c.name), std::string::npos);
      EXPECT_EQ(dir.read("product/last.json"), "<missing>");
    }
  }
}

// An HTML error page saved as the archive fails at zip_open, before any entry is read.
TEST(Unzip, NotAnArchive) {
  TempDir dir;
  dir.write("a.zip", "<html>error page</html>");
  EXPECT_FALSE(unzip(dir.file("a.zip"), dir.file("product")).ok());
}

TEST(LoadProductCatalog, DownloadsUnpacksAndRemovesTheArchive) {
  testing::FakeManufacturingServer server;
  server.setCatalog({200, testing::zipBytes({{"productcatalog.json", "{\"products\": []}"}})});
  TempDir dir;
  ASSERT_TRUE(loadProductCatalog(server.baseUrl(), dir.path(), {}).ok());
  EXPECT_EQ(dir.read("product/productcatalog.json"), "{\"products\": []}");
  // The downloaded archive is deleted after a successful unpack.
  EXPECT_EQ(dir.read("product/productcatalog.zip"), "<missing>");
}

TEST(LoadProductCatalog, ErrorPageKeepsTheOldCatalog) {
  testing::FakeManufacturingServer server;
  server.setCatalog({500, "<html>down</html>"});
  TempDir dir;
  // Nothing is unpacked unless the download succeeds and the body opens as a zip, so the existing
  // file keeps its content.
  dir.write("product/productcatalog.json", "old");
  EXPECT_FALSE(loadProductCatalog(server.baseUrl(), dir.path(), {}).ok());
  EXPECT_EQ(dir.read("product/productcatalog.json"), "old");
}

// Two operators pressing Connect at once: each download and unpacking runs whole, so none
// finds its archive removed or replaced by the other's.
TEST(LoadProductCatalog, ConcurrentLoadsDoNotInterleave) {
  testing::FakeManufacturingServer server;
  server.setCatalog({200, testing::zipBytes({{"productcatalog.json", "{\"products\": []}"}})});
  TempDir dir;
  // Each round starts four threads on one root; every one must write, unpack and remove the shared
  // archive path without finding it gone or replaced.
  for (int round = 0; round < 10; ++round) {
    std::vector<std::thread> loads;
    std::atomic<int> failed{0};
    for (int i = 0; i < 4; ++i) {
      loads.emplace_back([&] {
        if (!loadProductCatalog(server.baseUrl(), dir.path(), {}).ok()) ++failed;
      });
    }
    for (auto& load : loads) load.join();
    EXPECT_EQ(failed.load(), 0) << "round " << round;
  }
  EXPECT_EQ(dir.read("product/productcatalog.json"), "{\"products\": []}");
}

TEST(LoadProductCatalog, UnreachableServer) {
  TempDir dir;
  // A failed connection is reported through the returned status.
  EXPECT_FALSE(loadProductCatalog("http://127.0.0.1:1/", dir.path(), {}).ok());
}

}  // namespace
}  // namespace activation
