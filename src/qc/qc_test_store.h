// For the QC tests' unit tests: a product store in a temporary working directory whose
// device is activated as a product listing every QC test but "strobe_output", and the
// templates the service ships.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/templates.h"
#include "product/product_store.h"
#include "support/temp_dir.h"

namespace activation::testing {

class QcTestStore {
 public:
  QcTestStore()
      : store(dir.path(), [this](const std::string& text) {
          std::lock_guard<std::mutex> lock(uploadsMutex_);
          uploads_.push_back(text);
          return Status::Ok();
        }) {
    dir.write("product/productcatalog.json", R"({"products": [
      {"model": "M1", "part_number": "P1", "revision": "A", "name": "First",
       "components": [{"name": "lpr_camera", "type": "fw_module", "ip": ""},
                      {"name": "ov_camera", "type": "fw_module", "ip": ""}],
       "qc_tests": ["jetson_load", "trigger_input", "kvor6_trigger_input", "kvor6_relay_test",
                    "lpr_video_test", "ov_video_test"]}]})");
    EXPECT_TRUE(store.readProductCatalog().ok());
    Status loaded = templates.load(sourceDir() + "/workdir/templates");
    EXPECT_TRUE(loaded.ok()) << loaded.message();
    store.withLock([](ProductState& state) {
      state.productInfo.SerialNumber = "SN1";
      state.productInfo.PartNumber = "P1";
      state.productInfo.Revision = "A";
      state.records.loadTest.DisplayName = "Load";
      state.records.triggerInputTest.DisplayName = "GPIO trigger";
      state.records.kvor6TriggerInputTest.DisplayName = "Board trigger";
      state.records.relayTest.DisplayName = "Relay";
      state.records.lprVideoTest.DisplayName = "LPR video";
      state.records.ovVideoTest.DisplayName = "OV video";
      state.records.strobeOutputTest.DisplayName = "Strobe";
    });
    store.getMenu();
  }

  // The class of the menu item `url`, or "<none>".
  std::string menuClass(const std::string& url) {
    auto item = store.findMenuItem(url);
    return item ? item->Class : "<none>";
  }

  // The records uploaded so far, once the uploads queued so far are done.
  std::vector<std::string> uploads() {
    store.flushUploads();
    std::lock_guard<std::mutex> lock(uploadsMutex_);
    return uploads_;
  }

  TempDir dir;

 private:
  std::mutex uploadsMutex_;
  std::vector<std::string> uploads_;  // GUARDED_BY(uploadsMutex_)

 public:
  ProductStore store;  // after the uploads it writes to
  TemplateSet templates;
};

}  // namespace activation::testing
