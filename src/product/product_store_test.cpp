/*
 * Tests ProductStore against a temporary working directory that holds a one-entry catalog and a
 * default record, with uploads collected in memory. Covered are the byte-exact file form of saved
 * records, and the restore of statuses and camera addresses on read. Also covered are the default
 * copy for a missing record, keeping an existing but unreadable or undecodable record, and the
 * upload queue's order and independence from saves. The rest covers component parameters, the
 * menu, the test-name and member-key table, and the definition readers.
 */
#include "product/product_store.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

// bogus names no known test, so it adds neither a menu item nor a qc_tests member. ov_camera's
// empty ip is still a string.
const char* kCatalog = R"({"products": [
  {"model": "M1", "part_number": "P1", "revision": "A", "name": "First",
   "components": [{"name": "cpu", "type": "jetson_nano"},
                  {"name": "ov_camera", "type": "fw_module", "ip": "", "firmware": "1.0"}],
   "qc_tests": ["ov_video_test", "bogus", "jetson_load"]}
]})";

// Tab indentation and no final line end, the same form encodeProductInfo writes, so a copied
// default and a saved record compare byte for byte.
const char* kDefaultRecord =
    "{\n\t\"model\": \"\",\n\t\"part_number\": \"\",\n\t\"revision\": \"\",\n\t\"name\": \"\",\n"
    "\t\"serial_number\": \"\",\n\t\"uuid\": \"\",\n\t\"components\": null,\n\t\"qc_tests\": {}\n}";

class ProductStoreTest : public ::testing::Test {
 protected:
  // Runs on the store's upload thread. The tests read uploads_ only after flushUploads has waited
  // for the queue.
  ProductStoreTest()
      : store_(dir_.path(), [this](const std::string& text) {
          uploads_.push_back(text);
          return Status::Ok();
        }) {
    dir_.write("product/productcatalog.json", kCatalog);
    // The default sits at the root, not in product/, so readProductInfo finds the record missing
    // and copies it.
    dir_.write("productinfo.json", kDefaultRecord);
    EXPECT_TRUE(store_.readProductCatalog().ok());
  }

  // Selects P1/A for serial number SN1 the way the activation pages do.
  void select() {
    // Sets the record directly under the lock, then calls getMenu outside it, since getMenu takes
    // the lock itself.
    store_.withLock([](ProductState& state) {
      state.productInfo.SerialNumber = "SN1";
      state.productInfo.Model = "M1";
      state.productInfo.PartNumber = "P1";
      state.productInfo.Revision = "A";
      state.productInfo.Name = "First";
      state.productInfo.UUID = "00:04:4b:00:00:01";
      state.productInfo.Components = state.catalog.getComponentsArray("P1", "A");
      state.records.loadTest.DisplayName = "Load";
      state.records.loadTest.MaxTemp = 85.5f;
      state.records.loadTest.Status = "stopped";
      // Positional: display name, URL, status.
      state.records.ovVideoTest = {"OV video", "10.0.0.2", "passed"};
    });
    store_.getMenu();
  }

  testing::TempDir dir_;
  std::vector<std::string> uploads_;
  ProductStore store_;
};

TEST_F(ProductStoreTest, DeactivatedRecordFileIsByteExact) {
  store_.withLock([](ProductState& state) { state.productInfo.SerialNumber = "SN<1>"; });
  ASSERT_TRUE(store_.saveProductInfo().ok());
  const std::string expected =
      "{\n\t\"model\": \"\",\n\t\"part_number\": \"\",\n\t\"revision\": \"\",\n\t\"name\": \"\",\n"
      "\t\"serial_number\": \"SN\\u003c1\\u003e\",\n\t\"uuid\": \"\",\n\t\"components\": null,\n"
      "\t\"qc_tests\": {}\n}";
  EXPECT_EQ(dir_.read("product/productinfo.json"), expected);
  store_.flushUploads();
  // flushUploads comes first because the upload runs on another thread after the save has
  // returned.
  EXPECT_EQ(uploads_, std::vector<std::string>{expected});
}

TEST_F(ProductStoreTest, ActivatedRecordHasComponentsInOrderAndTestsByMemberKey) {
  select();
  ASSERT_TRUE(store_.saveProductInfo().ok());
  // jetson_load sorts before ov_video_input, and bogus leaves no member. Component members keep
  // the catalog's order (name, type, ip, firmware) rather than being sorted, and 85.5 stays exact.
  const std::string expected =
      "{\n\t\"model\": \"M1\",\n\t\"part_number\": \"P1\",\n\t\"revision\": \"A\",\n"
      "\t\"name\": \"First\",\n\t\"serial_number\": \"SN1\",\n\t\"uuid\": \"00:04:4b:00:00:01\",\n"
      "\t\"components\": [\n"
      "\t\t{\n\t\t\t\"name\": \"cpu\",\n\t\t\t\"type\": \"jetson_nano\"\n\t\t},\n"
      "\t\t{\n\t\t\t\"name\": \"ov_camera\",\n\t\t\t\"type\": \"fw_module\",\n\t\t\t\"ip\": \"\",\n"
      "\t\t\t\"firmware\": \"1.0\"\n\t\t}\n\t],\n"
      "\t\"qc_tests\": {\n"
      "\t\t\"jetson_load\": {\n\t\t\t\"display_name\": \"Load\",\n\t\t\t\"max_temp\": 85.5,\n"
      "\t\t\t\"time_length\": 0,\n\t\t\t\"tempAO\": 0,\n\t\t\t\"tempCPU\": 0,\n"
      "\t\t\t\"tempGPU\": 0,\n\t\t\t\"highestTemp\": 0,\n\t\t\t\"status\": \"stopped\"\n\t\t},\n"
      "\t\t\"ov_video_input\": {\n\t\t\t\"display_name\": \"OV video\",\n"
      "\t\t\t\"url\": \"10.0.0.2\",\n\t\t\t\"status\": \"passed\"\n\t\t}\n\t}\n}";
  EXPECT_EQ(dir_.read("product/productinfo.json"), expected);
}

TEST_F(ProductStoreTest, ReadRestoresStatusesByMemberKeySkippingNonObjects) {
  // Skipped here are aaa (not a key), lpr_video_input (not an object), strobe_output (non-string
  // status) and ov_video_test (a test name, not a member key). ov_video_input sets the OV test's
  // status.
  dir_.write("product/productinfo.json", R"({
    "serial_number": "SN1", "part_number": "P1", "revision": "A",
    "components": [{"name": "ov_camera"}, {"name": "ov_camera", "ip": "10.1.1.1"},
                   {"name": "lpr_camera", "ip": 5}],
    "qc_tests": {"aaa": 5, "jetson_load": {"status": "passed"}, "lpr_video_input": "text",
                 "ov_video_input": {"status": "failed"}, "strobe_output": {"status": 1},
                 "ov_video_test": {"status": "passed"}}})");
  ASSERT_TRUE(store_.readProductInfo(nullptr).ok());
  store_.withLock([](ProductState& state) {
    EXPECT_EQ(state.records.loadTest.Status, "passed");
    EXPECT_EQ(state.records.ovVideoTest.Status, "failed");
    EXPECT_EQ(state.records.strobeOutputTest.Status, "");
    // The first ov_camera has no ip, so the second one's is taken. lpr_camera's ip is a number, so
    // that URL stays empty.
    EXPECT_EQ(state.records.ovVideoTest.URL, "10.1.1.1");
    EXPECT_EQ(state.records.lprVideoTest.URL, "");
  });
}

class RecordingLink : public LinkControl {
 public:
  void enableKvor6() override { ++calls; }
  int calls = 0;
};

// Only the root default exists, so it is copied byte for byte and the link is told once.
TEST_F(ProductStoreTest, MissingRecordIsCopiedFromTheDefault) {
  RecordingLink link;
  ASSERT_TRUE(store_.readProductInfo(&link).ok());
  EXPECT_EQ(dir_.read("product/productinfo.json"), kDefaultRecord);
  EXPECT_EQ(link.calls, 1);
}

TEST_F(ProductStoreTest, UnreadableRecordIsNotReplacedByTheDefault) {
  // Writing a file under productinfo.json makes that path a directory. stat finds it, so nothing
  // is copied and the read fails.
  dir_.write("product/productinfo.json/kept", "the device's own");  // a directory in its place
  RecordingLink link;
  EXPECT_FALSE(store_.readProductInfo(&link).ok());
  EXPECT_EQ(dir_.read("product/productinfo.json/kept"), "the device's own");
  EXPECT_EQ(link.calls, 0);
}

TEST_F(ProductStoreTest, UndecodableRecordIsKeptAsideAndNoSaveOverwritesIt) {
  // The text ends mid-object, so parsing fails and the file goes aside.
  const std::string broken = "{\"serial_number\": \"SN1\", \"model\": ";  // cut short
  dir_.write("product/productinfo.json", broken);
  testing::LogLines log;
  RecordingLink link;
  EXPECT_FALSE(store_.readProductInfo(&link).ok());
  EXPECT_EQ(link.calls, 0);
  std::vector<std::string> aside;
  // The suffix is the time, so the aside file is found by its prefix, and exactly one must exist.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.file("product"))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("productinfo.json.unreadable-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(dir_.read("product/" + aside[0]), broken);
  ASSERT_EQ(log.withPrefix("Product record cannot be read (").size(), 1u);
  // The single log line names the aside file.
  EXPECT_NE(log.withPrefix("Product record cannot be read (")[0].find(aside[0]), std::string::npos);
  // A later save writes a record of its own beside it.
  ASSERT_TRUE(store_.saveProductInfo().ok());
  // The save wrote a new productinfo.json, and the aside copy is unchanged.
  EXPECT_EQ(dir_.read("product/" + aside[0]), broken);
}

// The upload runs after the save has returned, never under the lock, in the order of the
// saves: a manufacturing server that does not answer holds up no page.
TEST(ProductStoreUploads, SavesReturnBeforeTheirUploadsWhichGoInOrder) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.file("product"));
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<std::string> uploads;  // GUARDED_BY(mutex)
  std::vector<bool> sawRelease;      // GUARDED_BY(mutex)
  // Each upload blocks until released, recording whether the release came or the 10 s wait ran
  // out.
  ProductStore store(dir.path(), [&](const std::string& text) {
    std::unique_lock lock(mutex);
    // Held until the test has seen both saves return (at most 10 s, so that a save that
    // waited for its upload fails the test instead of hanging it).
    sawRelease.push_back(
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; }));
    uploads.push_back(text);
    return Status::Ok();
  });
  // Both saves must return while the first upload is still held. A save that waited for its upload
  // would stall until the timeout and leave false in sawRelease.
  for (const char* serial : {"SN1", "SN2"}) {
    store.withLock([serial](ProductState& state) { state.productInfo.SerialNumber = serial; });
    ASSERT_TRUE(store.saveProductInfo().ok());
    // The state can be read while the upload is held.
    EXPECT_EQ(store.withLock([](ProductState& state) { return state.productInfo.SerialNumber; }),
              serial);
  }
  {
    // Set under the mutex, so the waiting upload cannot miss the change.
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  // Both uploads can now finish, and this waits for them.
  store.flushUploads();
  std::lock_guard lock(mutex);
  // Both uploads saw the release, so neither save waited for its upload.
  EXPECT_EQ(sawRelease, (std::vector<bool>{true, true}));
  ASSERT_EQ(uploads.size(), 2u);
  // Uploads run in save order, each with the text of its own save.
  EXPECT_NE(uploads[0].find("\"SN1\""), std::string::npos);
  EXPECT_NE(uploads[1].find("\"SN2\""), std::string::npos);
}

// An empty root has neither record nor default, so the fallback read fails before the link is
// reached. This store has no uploader.
TEST_F(ProductStoreTest, NoRecordAtAllLeavesTheLinkAlone) {
  testing::TempDir empty;
  ProductStore store(empty.path(), nullptr);
  RecordingLink link;
  EXPECT_FALSE(store.readProductInfo(&link).ok());
  EXPECT_EQ(link.calls, 0);
}

TEST_F(ProductStoreTest, UndecodableCatalogKeepsTheOldOne) {
  // A numeric model fails decoding, so the fixture's catalog stays.
  dir_.write("product/productcatalog.json", "{\"products\": [{\"model\": 5}]}");
  EXPECT_FALSE(store_.readProductCatalog().ok());
  store_.withLock([](ProductState& state) {
    EXPECT_NE(state.catalog.find("P1", "A"), nullptr);
    EXPECT_EQ(state.catalog.pageModels().size(), 1u);
  });
}

TEST_F(ProductStoreTest, ComponentParameterIsRecordedOnTheCatalogAndCopied) {
  select();
  // cpu gains a mac member after type. ov_camera's existing ip is overwritten in place, keeping
  // its position. missing names no component, so nothing changes.
  store_.addProductInfoComponentParam("P1", "A", "cpu", "mac", "00:04:4b:00:00:01");
  store_.addProductInfoComponentParam("P1", "A", "ov_camera", "ip", "10.0.0.9");
  store_.addProductInfoComponentParam("P1", "A", "missing", "ip", "x");
  store_.withLock([](ProductState& state) {
    const auto& components = *state.productInfo.Components;
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0].dump(),
              R"({"name":"cpu","type":"jetson_nano","mac":"00:04:4b:00:00:01"})");
    EXPECT_EQ(components[1].dump(),
              R"({"name":"ov_camera","type":"fw_module","ip":"10.0.0.9","firmware":"1.0"})");
  });
  // Read back through the record, into which the entry's components were copied.
  EXPECT_EQ(store_.getProductInfoComponentParam("ov_camera", "ip"), "10.0.0.9");
}

TEST_F(ProductStoreTest, MenuFollowsSerialNumberTestsAndStatuses) {
  // Before any getMenu the menu holds only the initial product item.
  EXPECT_EQ(store_.menuItems().size(), 1u);
  select();
  auto items = store_.menuItems();
  ASSERT_EQ(items.size(), 3u);  // Product, ov_video_test, jetson_load; "bogus" adds nothing
  EXPECT_EQ(items[1].URL, "ov_video_test");
  EXPECT_EQ(items[1].Name, "OV video");
  // select set the OV test to passed, and its display name comes from the test record.
  EXPECT_EQ(items[1].Class, "menu-item-passed");
  // jetson_load, whose status is stopped, gets the plain class.
  EXPECT_EQ(items[2].Class, "menu-item");

  store_.setMenuItem("jetson_load", "failed");
  // Only exact verdicts on items in the menu change anything. strobe_output is not in force, and
  // "Passed" differs in case.
  store_.setMenuItem("strobe_output", "passed");  // not in the menu
  store_.setMenuItem("ov_video_test", "Passed");  // not a verdict
  items = store_.menuItems();
  EXPECT_EQ(items[2].Class, "menu-item-failed");
  EXPECT_EQ(items[1].Class, "menu-item-passed");
  EXPECT_EQ(items.size(), 3u);

  // Clearing the serial number and rebuilding empties `tests` and leaves only the product item.
  store_.withLock([](ProductState& state) { state.productInfo.SerialNumber.clear(); });
  store_.getMenu();
  EXPECT_EQ(store_.menuItems().size(), 1u);
  store_.withLock([](ProductState& state) { EXPECT_TRUE(state.tests.empty()); });
}

TEST(QcTests, MemberKeysBothWays) {
  // Each known name maps to a key and back to itself.
  for (std::string_view name : kQcTestNames) {
    auto key = qcMemberKey(name);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(qcTestNameOfMemberKey(*key), name);
  }
  // The two video tests are the only ones whose key differs from their name. The key is not
  // accepted as a test name, nor the name as a key.
  EXPECT_EQ(qcMemberKey("lpr_video_test"), "lpr_video_input");
  EXPECT_EQ(qcMemberKey("ov_video_test"), "ov_video_input");
  EXPECT_FALSE(qcMemberKey("lpr_video_input").has_value());
  EXPECT_FALSE(qcTestNameOfMemberKey("lpr_video_test").has_value());
}

TEST(QcTests, DefinitionReaders) {
  testing::TempDir dir;
  // Only the load and LPR video definitions exist in this directory.
  dir.write("jetson_load.json", R"({"display_name": "Load", "max_temp": 80, "time_length": 60})");
  dir.write("lpr_video_test.json", R"({"display_name": "LPR", "url": "10.0.0.1"})");
  LoadTest load;
  ASSERT_TRUE(readLoadTestConfig(dir.path(), &load).ok());
  EXPECT_EQ(load.DisplayName, "Load");
  EXPECT_EQ(load.MaxTemp, 80.0f);
  EXPECT_EQ(load.TimeLength, 60);
  // A successful read sets stopped whatever the file says.
  EXPECT_EQ(load.Status, "stopped");
  VideoTest lpr, ov;
  Status video = readVideoTestConfig(dir.path(), &lpr, &ov);
  // The LPR file is read before the OV one fails, so its URL is kept.
  EXPECT_FALSE(video.ok());  // the overview camera's file is missing
  EXPECT_EQ(lpr.URL, "10.0.0.1");
  RelayTest relay;
  // There is no kvor6_relay_test.json, so the read fails.
  EXPECT_FALSE(readRelayTestConfig(dir.path(), &relay).ok());
}

}  // namespace
}  // namespace activation
