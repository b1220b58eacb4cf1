// The product check and report through the real binary: the board simulator on the serial
// node, fake cameras on loopback, a fake lsblk, and a catalog made for the test.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "core/json.h"
#include "support/fake_camera.h"
#include "support/kvor6_simulator.h"
#include "support/service_process.h"

namespace activation {
namespace {

using namespace std::chrono_literals;
using testing::ServiceProcess;

// The catalog for both tests: a KVOR6 board with two accepted firmware versions, a Jetson storage
// component expecting 118 on nvme under /data, four cameras expecting the same part number and
// firmware, and two KVOR_card boards whose serial numbers come from the query.
const char* kCatalog = R"({"products": [{"model": "M", "part_number": "P", "revision": "A",
  "name": "Checked product", "qc_tests": [], "components": [
  {"name": "KVOR", "type": "KVOR6_card", "firmware": ["1.18.4", "1.18.5"],
   "part_number": "KVOR6", "wemb_pn": "WEMB1"},
  {"name": "jetson", "type": "jetson_nano", "data_storage": "118", "data_storage_dev": "nvme",
   "data_storage_point": "/data"},
  {"name": "lpr_camera", "type": "fw_module", "part_number": "CAM-1000", "firmware": "2.4.1"},
  {"name": "ov_camera", "type": "fw_module", "part_number": "CAM-1000", "firmware": "2.4.1"},
  {"name": "far_camera", "type": "fw_module", "part_number": "CAM-1000", "firmware": "2.4.1"},
  {"name": "odd_camera", "type": "fw_module", "part_number": "CAM-1000", "firmware": "2.4.1"},
  {"name": "io_board", "type": "KVOR_card"},
  {"name": "spare_board", "type": "KVOR_card"}]}]})";

class ProductCheckE2E : public ::testing::Test {
 protected:
  ProductCheckE2E() {
    testing::TempDir& dir = service_.workdir();
    // The prefix is the work directory's dev/ttyACM; the first test puts the simulator's link at
    // dev/ttyACM0 under it.
    service_.setConfig(R"({"server": "http://127.0.0.1:1/", "timeout": 5,
                           "kvor6_device_prefix": ")" +
                       dir.file("dev/ttyACM") + "\"}");
    dir.write("product/productcatalog.json", kCatalog);
    // The record already holds serial number SN1, which the report must later show.
    dir.write("product/productinfo.json",
              R"({"model": "M", "part_number": "P", "revision": "A", "name": "Checked product",
                  "serial_number": "SN1", "uuid": "00:04:4b:00:00:01",
                  "components": [{"name": "KVOR", "type": "KVOR6_card"}], "qc_tests": {}})");
    // 118 GB data partition (110 units of 2^30 bytes).
    service_.programs().recordingProgram(
        "lsblk", 0,
        "NAME=\"nvme0n1\" KNAME=\"nvme0n1\" SIZE=\"128035676160\" TYPE=\"disk\" "
        "MOUNTPOINT=\"\" PKNAME=\"\"\n"
        "NAME=\"nvme0n1p1\" KNAME=\"nvme0n1p1\" SIZE=\"118000000000\" TYPE=\"part\" "
        "MOUNTPOINT=\"/data\" PKNAME=\"nvme0n1\"\n");
  }

  // The store file's record of (component, param), as "value|newParam|status".
  std::string stored(const std::string& component, const std::string& param) {
    auto records = parseJson(service_.workdir().read("actualparams.json"));
    if (!records.ok() || !records->is_array()) return "<no store>";
    for (const auto& r : *records) {
      // The first record matching both names is the one returned.
      if (r["componentName"] == component && r["paramName"] == param) {
        return r["paramValue"].get<std::string>() + "|" +
               (r["newParam"].get<bool>() ? "new" : "old") + "|" + r["status"].get<std::string>();
      }
    }
    return "<none>";
  }

  ServiceProcess service_;
};

TEST_F(ProductCheckE2E, BoardCamerasBoardsAndStorage) {
  testing::Kvor6Simulator::Options options;
  options.linkPath = service_.workdir().file("dev/ttyACM0");
  testing::Kvor6Simulator board(options);
  testing::FakeCamera good;
  testing::FakeCamera zeroMac;
  // An all-zero vendor part, which the test expects to be stored with status failed and to fail
  // the camera.
  zeroMac.setMac("00:00:00:12:34:56");
  ASSERT_TRUE(service_.start()) << service_.log();

  auto reply = service_.get("/product/check?lpr_camera=" + good.address() +
                            "&ov_camera=" + zeroMac.address() +
                            "&far_camera=127.0.0.1:1&odd_camera=127.0.0.1%2Fx%40evil.example"
                            "&io_board=IO-77&spare_board=&nosuch=1&lpr_camera=127.0.0.1:2");
  EXPECT_EQ(reply.status, 200);
  // Keys come back sorted and tab-indented. KVOR is checked though the query never names it, and
  // the unknown name and the empty serial both count as failed.
  EXPECT_EQ(reply.body,
            "{\n\t\"KVOR\": \"passed\",\n\t\"far_camera\": \"failed\",\n"
            "\t\"io_board\": \"passed\",\n\t\"lpr_camera\": \"passed\",\n"
            "\t\"nosuch\": \"failed\",\n\t\"odd_camera\": \"failed\",\n"
            "\t\"ov_camera\": \"failed\",\n\t\"spare_board\": \"failed\"\n}")
      << service_.log();
  EXPECT_EQ(reply.header("Cache-Control"),
            "no-cache, private, no-store, must-revalidate, max-age=0");
  // The refused address reached no server; the good camera got exactly its two pages.
  EXPECT_EQ(good.requestPaths(),
            (std::vector<std::string>{"/asp-get/fwuartget.asp", "/asp-get/fwsvrget.asp"}));

  // The store, once the storage check after the reply has saved it.
  for (int i = 0; i < 100 && stored("ai_processor", "data_storage")[0] == '<'; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(stored("KVOR", "firmware"), "1.18.5|old|");
  EXPECT_EQ(stored("KVOR", "wemb_pn"), "WEMB1|old|");
  EXPECT_EQ(stored("lpr_camera", "mac"), "02:1a:2b:3c:4d:5e|new|");
  EXPECT_EQ(stored("ov_camera", "mac"), "00:00:00:12:34:56|new|failed");
  EXPECT_EQ(stored("io_board", "serial_number"), "IO-77|new|");
  EXPECT_EQ(stored("spare_board", "serial_number"), "<none>");
  EXPECT_EQ(stored("nosuch", "part_number"), "<none>");
  // The refused address is recorded as the query's error.
  std::string refused = stored("odd_camera", "part_number");
  EXPECT_NE(refused.find("127.0.0.1/x@evil.example"), std::string::npos) << refused;
  // The record ends with an empty status.
  EXPECT_EQ(refused.substr(refused.size() - 5), "|new|") << refused;
  EXPECT_NE(stored("far_camera", "firmware").find("|old|"), std::string::npos);
  // 118000000000 bytes over 2^30 is about 109.9, which the expectation shows as 109 Gb.
  EXPECT_EQ(stored("ai_processor", "data_storage"), "109 Gb|old|passed");

  // The record: verdicts, addresses, the MAC, the serial number; nothing for unknown names.
  auto record = parseJson(service_.workdir().read("product/productinfo.json"));
  ASSERT_TRUE(record.ok());
  std::map<std::string, nlohmann::ordered_json> components;
  for (const auto& c : (*record)["components"]) components[c["name"].get<std::string>()] = c;
  EXPECT_EQ(components["lpr_camera"]["status"], "passed");
  EXPECT_EQ(components["lpr_camera"]["ip"], good.address());
  EXPECT_EQ(components["ov_camera"]["mac"], "00:00:00:12:34:56");
  EXPECT_EQ(components["odd_camera"]["ip"], "127.0.0.1/x@evil.example");
  EXPECT_EQ(components["io_board"]["serial_number"], "IO-77");
  EXPECT_EQ(components["spare_board"]["status"], "failed");
  EXPECT_EQ(components["KVOR"]["status"], "passed");
  EXPECT_EQ(components.count("nosuch"), 0u);

  // The link is back after the board's queries.
  board.clearReceived();
  // Only lines received after clearReceived count, so the trigger command must come from the
  // service restoring the link after the check, within 30 s.
  EXPECT_TRUE(board.waitForLine("set trigger1_mode disabled", 30s)) << service_.log();

  // The report shows the measured values beside the expectations.
  auto report = service_.get("/product/report");
  // The expected cell lists both accepted versions joined by a comma and a space, then the version
  // the board reported.
  EXPECT_NE(report.body.find("<td>firmware</td><td>1.18.4, 1.18.5</td><td>1.18.5</td>"
                             "<td class=\"result\" data-result=\"passed\">passed</td>"),
            std::string::npos)
      << report.body;
  EXPECT_NE(report.body.find("<dd>SN1</dd>"), std::string::npos);
}

TEST_F(ProductCheckE2E, ProductWithoutBoardAndNoQueryGivesAnEmptyReply) {
  std::string catalog = kCatalog;
  // KVOR6_card and other_card both have 10 characters, so the JSON stays intact and the product is
  // left with no KVOR6_card component.
  catalog.replace(catalog.find("KVOR6_card"), 10, "other_card");
  service_.workdir().write("product/productcatalog.json", catalog);
  service_.workdir().write("product/productinfo.json",
                           R"({"model": "M", "part_number": "P", "revision": "A",
                               "serial_number": "SN1", "components": [], "qc_tests": {}})");
  ASSERT_TRUE(service_.start()) << service_.log();
  // The log length at this point marks where the check's own lines begin, for the search below.
  std::string logBefore = service_.log();
  auto reply = service_.get("/product/check");
  // With no query parameters and no board component, the expected reply is an empty JSON object.
  EXPECT_EQ(reply.body, "{}");
  for (int i = 0; i < 100 && stored("ai_processor", "data_storage")[0] == '<'; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  // The storage check still runs and stores its result.
  EXPECT_EQ(stored("ai_processor", "data_storage"), "109 Gb|old|passed");
  // The controller is not touched.
  EXPECT_EQ(service_.log().find("stopKvor6 called", logBefore.size()), std::string::npos)
      << service_.log();
}

}  // namespace
}  // namespace activation
