/*
 * Drives ActivationPages against a temporary product directory, a fake manufacturing server, fake
 * programs that record their calls and an interface lister with one interface. Small templates
 * print exactly what each handler hands over. The handlers run one after another on the same
 * fixture, so each call sees the record that earlier calls left. The checks cover the rendered
 * bodies, the saved file, the uploads, the host-name commands and the device-id file.
 */
#include "activation/activation_pages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_manufacturing_server.h"
#include "support/fake_programs.h"
#include "support/temp_dir.h"

namespace activation {
namespace {

// P1 appears under both M1 and M2, so the revision lookup spans models. Only P1 revision A has a
// jetson_nano component, and it and P2 revision A list QC tests.
const char* kCatalog = R"({"products": [
  {"model": "M1", "part_number": "P1", "revision": "A", "name": "First",
   "components": [{"name": "cpu", "type": "jetson_nano", "firmware": "4.6"},
                  {"name": "ov_camera", "type": "fw_module", "ip": ""}],
   "qc_tests": ["ov_video_test", "jetson_load"]},
  {"model": "M1", "part_number": "P1", "revision": "B", "name": "Second"},
  {"model": "M2", "part_number": "P1", "revision": "C", "name": "Other"},
  {"model": "M2", "part_number": "P2", "revision": "A", "name": "Third",
   "components": [{"type": "KVOR6_card", "name": "board"}], "qc_tests": ["strobe_output"]}
]})";

// Small templates that show exactly what each handler hands over.
void writeTemplates(const testing::TempDir& dir) {
  // Prints each item as URL:Class, so the output shows how many menu items there are.
  const char* menu = "menu={{#MenuItems}}{{URL}}:{{Class}},{{/MenuItems}}";
  dir.write(
      "templates/activation",
      std::string("serial={{SerialNumber}};{{#PageModels}}{{Model}},{{/PageModels}};") + menu);
  // No expected output contains "menu" here, which shows that onLoadPartNumbers hands over no menu
  // items.
  dir.write("templates/partNumbers",
            "{{#PartNumbers}}{{Value}},{{/PartNumbers}}{{#HasMenuItems}}menu{{/HasMenuItems}}");
  dir.write("templates/revisions", std::string("{{#Revisions}}{{Value}},{{/Revisions}};") + menu);
  dir.write("templates/name", std::string("name={{Name}};") + menu);
  // The expected output lists each component's members in key order, while the saved file keeps
  // the catalog's order.
  dir.write("templates/components",
            "{{#Components}}[{{#Members}}{{Key}}={{Value}};{{/Members}}]{{/Components}}");
}

class ActivationTest : public ::testing::Test {
 protected:
  ActivationTest() {
    dir_.write("product/productcatalog.json", kCatalog);
    writeTemplates(dir_);
    // Gives updateDeviceID one home with a discovery directory to write into. The "sudo" program
    // is a recording fake, so the host commands are only logged.
    home_.write("operator/velsa/discovery/.keep", "");
    fakes_.recordingProgram("sudo");
    EXPECT_TRUE(store_.readProductCatalog().ok());
    EXPECT_TRUE(templates_.load(dir_.file("templates")).ok());
    // These display names and the maximum temperature show up in the saved qc_tests.
    store_.withLock([](ProductState& state) {
      state.records.loadTest.DisplayName = "Load";
      state.records.loadTest.MaxTemp = 80;
      state.records.ovVideoTest.DisplayName = "OV video";
    });
  }

  // Builds a GET request with the query parsed as the router parses it, and returns only the reply
  // body.
  std::string call(void (ActivationPages::*handler)(const HttpRequest&, HttpReply&),
                   const std::string& query = "") {
    HttpRequest request;
    request.method = "GET";
    request.rawQuery = query;
    request.query = parseQuery(query);
    HttpReply reply;
    (pages_.*handler)(request, reply);
    return reply.body();
  }

  ProductInfo record() {
    return store_.withLock([](ProductState& state) { return state.productInfo; });
  }

  testing::TempDir dir_;
  testing::TempDir home_;
  testing::FakePrograms fakes_;
  testing::FakeManufacturingServer server_;
  // The store uploads its saved records through the manufacturing client; the tests check the
  // uploads after flushUploads.
  ProductStore store_{dir_.path(), [this](const std::string& text) {
                        return manufacturing_.sendProductInfo(text);
                      }};
  // This interface's address becomes the record's uuid and the cpu component's "mac" in the
  // expected output.
  InterfaceLister interfaces_ = []() -> Result<std::vector<NetworkInterface>> {
    return std::vector<NetworkInterface>{{2, "eth0", true, {0x00, 0x04, 0x4b, 0xab, 0xcd, 0xef}}};
  };
  ManufacturingClient manufacturing_{server_.baseUrl(), Timings{}, interfaces_};
  DeviceIdentity identity_{home_.path() + "/"};
  TemplateSet templates_;
  // The link is null, so followRecord does nothing in these tests.
  ActivationPages pages_{store_,      templates_, manufacturing_, identity_,
                         interfaces_, nullptr,    Timings{}};
};

TEST_F(ActivationTest, WholeRoadFromConnectToDeactivate) {
  EXPECT_EQ(call(&ActivationPages::onActivateStatus), "{\n\t\"activated\": \"failed\"\n}");
  // SN1001 is the fake server's serial number; before any selection the menu holds only the
  // product item.
  EXPECT_EQ(call(&ActivationPages::onConnect), "serial=SN1001;M1,M2,;menu=product:menu-item,");
  EXPECT_EQ(call(&ActivationPages::onLoadPartNumbers, "model=M1"), "P1,");
  EXPECT_EQ(call(&ActivationPages::onLoadRevisions, "partNumber=P1"),
            "A,B,C,;menu=product:menu-item,");  // the revisions under both models
  // After P1 revision A is chosen, the menu also lists that product's QC tests in catalog order.
  EXPECT_EQ(call(&ActivationPages::onLoadName, "partNumber=P1&revision=A"),
            "name=First;menu=product:menu-item,ov_video_test:menu-item,jetson_load:menu-item,");
  store_.flushUploads();
  // The selections change only memory; nothing is written or uploaded before activation.
  EXPECT_TRUE(server_.uploads().empty());  // nothing is saved before activation

  // The cpu component gains the mac parameter; the camera component stays as in the catalog.
  EXPECT_EQ(call(&ActivationPages::onActivate),
            "[firmware=4.6;mac=00:04:4b:ab:cd:ef;name=cpu;type=jetson_nano;]"
            "[ip=;name=ov_camera;type=fw_module;]");
  const std::string activated =
      "{\n\t\"model\": \"M1\",\n\t\"part_number\": \"P1\",\n\t\"revision\": \"A\",\n"
      "\t\"name\": \"First\",\n\t\"serial_number\": \"SN1001\",\n"
      "\t\"uuid\": \"00:04:4b:ab:cd:ef\",\n"
      "\t\"components\": [\n"
      "\t\t{\n\t\t\t\"name\": \"cpu\",\n\t\t\t\"type\": \"jetson_nano\",\n"
      "\t\t\t\"firmware\": \"4.6\",\n\t\t\t\"mac\": \"00:04:4b:ab:cd:ef\"\n\t\t},\n"
      "\t\t{\n\t\t\t\"name\": \"ov_camera\",\n\t\t\t\"type\": \"fw_module\",\n"
      "\t\t\t\"ip\": \"\"\n\t\t}\n\t],\n"
      "\t\"qc_tests\": {\n"
      "\t\t\"jetson_load\": {\n\t\t\t\"display_name\": \"Load\",\n\t\t\t\"max_temp\": 80,\n"
      "\t\t\t\"time_length\": 0,\n\t\t\t\"tempAO\": 0,\n\t\t\t\"tempCPU\": 0,\n"
      "\t\t\t\"tempGPU\": 0,\n\t\t\t\"highestTemp\": 0,\n\t\t\t\"status\": \"\"\n\t\t},\n"
      "\t\t\"ov_video_input\": {\n\t\t\t\"display_name\": \"OV video\",\n\t\t\t\"url\": \"\",\n"
      "\t\t\t\"status\": \"\"\n\t\t}\n\t}\n}";
  EXPECT_EQ(dir_.read("product/productinfo.json"), activated);
  store_.flushUploads();
  // The same text that was written to disk is uploaded once.
  EXPECT_EQ(server_.uploads(), std::vector<std::string>{activated});
  EXPECT_EQ(fakes_.calls("sudo").at(0),
            (std::vector<std::string>{"hostnamectl", "set-hostname", "OBX-SN1001"}));
  EXPECT_EQ(home_.read("operator/velsa/discovery/device-id.cfg"), "OBX-SN1001\n");
  EXPECT_EQ(call(&ActivationPages::onActivateStatus), "{\n\t\"activated\": \"passed\"\n}");

  EXPECT_EQ(call(&ActivationPages::onDeactivate), "");
  EXPECT_EQ(dir_.read("product/productinfo.json"),
            "{\n\t\"model\": \"\",\n\t\"part_number\": \"\",\n\t\"revision\": \"\",\n"
            "\t\"name\": \"\",\n\t\"serial_number\": \"SN1001\",\n\t\"uuid\": \"\",\n"
            "\t\"components\": null,\n\t\"qc_tests\": {}\n}");
  store_.flushUploads();
  // Deactivation writes and uploads a second record.
  EXPECT_EQ(server_.uploads().size(), 2u);
  // After deactivation the menu goes back to the single product item.
  EXPECT_EQ(store_.menuItems().size(), 1u);
  EXPECT_EQ(call(&ActivationPages::onActivateStatus), "{\n\t\"activated\": \"passed\"\n}");
  // The four calls are the activation's: hostnamectl, the hosts line and the two service restarts.
  // Deactivation adds none.
  EXPECT_EQ(fakes_.calls("sudo").size(), 4u);  // host name and device id are left alone
}

TEST_F(ActivationTest, ActivationWithoutSerialNumberOrCatalogEntry) {
  // The serial fetch fails, so the serial number stays empty and the host name becomes "OBX-".
  server_.setSerialNumberReply({200, R"({"return_code": "NO_SERIAL"})"});
  EXPECT_EQ(call(&ActivationPages::onConnect), "serial=;M1,M2,;menu=product:menu-item,");
  // The unknown part number P9 is still stored, so onActivate finds no catalog entry.
  call(&ActivationPages::onLoadRevisions, "partNumber=P9");
  EXPECT_EQ(call(&ActivationPages::onActivate), "");
  ProductInfo saved = record();
  EXPECT_FALSE(saved.Components.has_value());
  EXPECT_NE(dir_.read("product/productinfo.json").find("\"components\": null"), std::string::npos);
  // The save still succeeds, so the activation counts as passed even with null components.
  EXPECT_TRUE(pages_.activated());
  EXPECT_EQ(fakes_.calls("sudo").at(0),
            (std::vector<std::string>{"hostnamectl", "set-hostname", "OBX-"}));
}

TEST_F(ActivationTest, FailedSaveLeavesTheHostNameAlone) {
  // A directory in the file's place makes the save fail.
  std::filesystem::create_directories(dir_.file("product/productinfo.json"));  // cannot be replaced
  call(&ActivationPages::onLoadRevisions, "partNumber=P1");
  call(&ActivationPages::onLoadName, "partNumber=P1&revision=A");
  call(&ActivationPages::onActivate);
  EXPECT_FALSE(pages_.activated());
  // A failed save runs no host command and writes no device-id file.
  EXPECT_TRUE(fakes_.calls("sudo").empty());
  EXPECT_EQ(home_.read("operator/velsa/discovery/device-id.cfg"), "<missing>");
  EXPECT_EQ(call(&ActivationPages::onActivateStatus), "{\n\t\"activated\": \"failed\"\n}");
}

TEST_F(ActivationTest, UnreadableCatalogOnActivationChangesNothing) {
  call(&ActivationPages::onLoadRevisions, "partNumber=P1");
  call(&ActivationPages::onLoadName, "partNumber=P1&revision=A");
  // The catalog is broken after the selection, so onActivate stops at the catalog read.
  dir_.write("product/productcatalog.json", "{broken");
  ProductInfo before = record();
  EXPECT_EQ(call(&ActivationPages::onActivate), "");
  ProductInfo after = record();
  // Components were never set, because the selections do not touch them.
  EXPECT_FALSE(after.Components.has_value());
  EXPECT_EQ(after.Revision, before.Revision);
  EXPECT_EQ(dir_.read("product/productinfo.json"), "<missing>");
  store_.flushUploads();
  EXPECT_TRUE(server_.uploads().empty());
}

// A full valid selection is made first; then every case below must render nothing and leave the
// record and menu unchanged.
TEST_F(ActivationTest, SelectionsIgnoreMissingAndUnknownParameters) {
  call(&ActivationPages::onLoadPartNumbers, "model=M2");
  call(&ActivationPages::onLoadRevisions, "partNumber=P2");
  call(&ActivationPages::onLoadName, "partNumber=P2&revision=A");
  ProductInfo selected = record();
  auto menu = store_.menuItems();

  struct Case {
    void (ActivationPages::*handler)(const HttpRequest&, HttpReply&);
    const char* query;
  } cases[] = {
      {&ActivationPages::onLoadPartNumbers, ""},
      {&ActivationPages::onLoadPartNumbers, "model="},
      {&ActivationPages::onLoadRevisions, "other=P1"},
      {&ActivationPages::onLoadRevisions, "partNumber="},
      {&ActivationPages::onLoadName, "partNumber=P1"},
      {&ActivationPages::onLoadName, "partNumber=&revision=A"},
      {&ActivationPages::onLoadName, "partNumber=P1&revision=Z"},
      {&ActivationPages::onLoadName, "partNumber=P9&revision=A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.handler, c.query), "") << c.query;
    ProductInfo now = record();
    EXPECT_EQ(now.Model, selected.Model) << c.query;
    EXPECT_EQ(now.PartNumber, selected.PartNumber) << c.query;
    EXPECT_EQ(now.Revision, selected.Revision) << c.query;
    EXPECT_EQ(now.Name, selected.Name) << c.query;
    EXPECT_EQ(store_.menuItems().size(), menu.size()) << c.query;
  }
  // An unknown but non-empty model is the one exception: it is stored and renders an empty list.
  EXPECT_EQ(call(&ActivationPages::onLoadPartNumbers, "model=Unknown"),
            "");  // rendered, empty list
  EXPECT_EQ(record().Model, "Unknown");
}

TEST_F(ActivationTest, FirstValueOfARepeatedParameterCounts) {
  // Only the first "model" counts, and M2's part numbers are P1 and P2.
  EXPECT_EQ(call(&ActivationPages::onLoadPartNumbers, "model=M2&model=M1"), "P1,P2,");
  EXPECT_EQ(record().Model, "M2");
}

}  // namespace
}  // namespace activation
