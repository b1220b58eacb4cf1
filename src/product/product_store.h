// The product state and its lock productInfoMutex: the device's product record, the catalog
// with its selection tree, the QC tests in force (`tests`), the seven test records and the
// QC test menu. One instance, made by main and handed to every handler; tests make their
// own, rooted in a temporary working directory.
//
// Thread safety: every member function takes the lock itself (it is not re-entrant), so
// none may be called from inside withLock(). withLock() runs a short piece of code on the
// state under the lock; such code must not call anything that takes the lock again.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/task_queue.h"
#include "product/catalog.h"
#include "product/link_control.h"
#include "product/menu.h"
#include "product/product_record.h"
#include "product/qc_tests.h"

namespace activation {

struct ProductState {
  ProductInfo productInfo;
  Catalog catalog;
  std::vector<std::string> tests;  // the QC test names in force for the device
  QcTestRecords records;
  std::vector<MenuItem> menuItems{productMenuItem()};
};

class ProductStore {
 public:
  // Uploads the record text that was just saved. Runs on the store's upload thread, never
  // under the lock, one upload after the other in the order of the saves. Its failure is
  // logged; the next save uploads the whole record again.
  using Uploader = std::function<Status(const std::string& recordText)>;

  // `root` is the service's working directory; `upload` may be empty (no upload).
  ProductStore(std::string root, Uploader upload);

  template <typename F>
  auto withLock(F f) {
    std::lock_guard<std::mutex> lock(productInfoMutex_);
    return f(state_);
  }

  // "<root>/product", where the catalog, the record and the test definitions live.
  std::string productDirectory() const { return root_ + "/product"; }
  const std::string& root() const { return root_; }

  // Reads "product/productcatalog.json"; on a failure the catalog in memory stays.
  Status readProductCatalog();

  // Start-up: reads "product/productinfo.json" (first copying the default "productinfo.json"
  // there when it is missing), restores the tests' statuses from "qc_tests", lets `link`
  // follow the record (when given) and takes the video tests' camera addresses from it.
  // A record that exists but does not decode is kept aside as
  // "productinfo.json.unreadable-<UTC time>" (logged), so that no later save overwrites it;
  // the error is returned and the state stays empty.
  Status readProductInfo(LinkControl* link);

  // Rewrites "product/productinfo.json" from the state (its "qc_tests" from `tests` and the
  // test records): encoded under the lock, written after it, saves in order. Then queues the
  // text for upload and returns without waiting for it (a manufacturing server that never
  // answers holds up no page); the upload's outcome is logged.
  Status saveProductInfo();
  // Waits until the uploads queued so far are done.
  void flushUploads() { uploads_.drain(); }

  // Records a parameter on the catalog entry's component and copies the entry's components
  // into the record. Nothing happens (beyond the log line) when there is no such component.
  void addProductInfoComponentParam(const std::string& partNumber, const std::string& revision,
                                    const std::string& componentName, const std::string& paramName,
                                    const std::string& val);

  std::string getProductInfoComponentParam(const std::string& name, const std::string& param);

  // Rebuilds `tests` and the menu from the record, the catalog and the test records.
  void getMenu();

  // Brings the state's `loadTest` up to date from the load test, whose monitor keeps the
  // live values under a lock of its own. Called under productInfoMutex at the start of
  // saveProductInfo and getMenu; it may take the load test's lock (always after this one).
  using LoadTestSync = std::function<void(LoadTest& record)>;
  void setLoadTestSync(LoadTestSync sync);

  // A copy of the current menu.
  std::vector<MenuItem> menuItems();
  std::optional<MenuItem> findMenuItem(const std::string& url);
  void setMenuItem(const std::string& url, const std::string& status);

 private:
  std::string recordPath() const { return productDirectory() + "/productinfo.json"; }

  const std::string root_;
  const Uploader upload_;
  std::mutex saveMutex_;  // saves one at a time, taken before productInfoMutex_
  std::mutex productInfoMutex_;
  ProductState state_;         // GUARDED_BY(productInfoMutex_)
  LoadTestSync loadTestSync_;  // GUARDED_BY(productInfoMutex_)
  TaskQueue uploads_{16};      // last: its thread ends before the members it uses go
};

// The tests in force: the catalog entry's "qc_tests" when the record has a serial number,
// else none. REQUIRES: productInfoMutex held.
std::vector<std::string> getQcTests(const ProductState& state, const std::string& partNumber,
                                    const std::string& revision);

}  // namespace activation
