/*
 * Loads the catalog and the device record from the working directory, saves the record and queues
 * its upload, and keeps the menu and component parameters, each state access going through
 * withLock. Reading restores test statuses from the record's qc_tests. Saving rebuilds qc_tests
 * from `tests` and the test records, so only tests in force at save time are written. saveMutex_
 * serializes saves and is taken before the state lock, and file writes and uploads happen with the
 * state lock released.
 */
#include "product/product_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/files.h"
#include "core/log.h"

namespace activation {
namespace {

// Restores each test's status from a "qc_tests" member holding an object with a string
// "status"; other members are skipped.
void restoreStatuses(const Json& qcTests, QcTestRecords* records) {
  // A qc_tests that is not an object, including null when absent, restores nothing.
  if (!qcTests.is_object()) return;
  for (const auto& [key, value] : qcTests.items()) {
    // Keys are member keys: ov_video_input maps back to ov_video_test, while an unknown key such
    // as aaa gives nullopt and is skipped.
    auto testName = qcTestNameOfMemberKey(key);
    if (!testName || !value.is_object()) continue;
    auto status = value.find("status");
    // A missing or non-string status, such as 1, leaves the record's status as it was.
    if (status == value.end() || !status->is_string()) continue;
    *qcTestStatus(*records, *testName) = status->get<std::string>();
  }
}

// Renames the record at `path` aside with the time as suffix and logs it.
void keepUnreadableRecord(const std::string& path, const std::string& error) {
  // Room for the 16 characters that %Y%m%dT%H%M%SZ produces plus the terminator.
  char stamp[32];
  time_t now = ::time(nullptr);
  struct tm utc {};
  // UTC, so the suffix does not depend on the device's time zone.
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string aside = path + ".unreadable-" + stamp;
  // When the rename fails the record stays under its own name, and only the log line tells.
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    logLine("Product record cannot be read (" + error +
            ") nor kept aside: " + std::strerror(errno));
    return;
  }
  logLine("Product record cannot be read (" + error + "), kept aside as " + aside);
}

}  // namespace

std::vector<std::string> getQcTests(const ProductState& state, const std::string& partNumber,
                                    const std::string& revision) {
  // Without a serial number no tests are in force, even when part number and revision name a
  // catalog entry.
  if (state.productInfo.SerialNumber.empty()) return {};
  return state.catalog.getQcTests(partNumber, revision);
}

ProductStore::ProductStore(std::string root, Uploader upload)
    : root_(std::move(root)), upload_(std::move(upload)) {}

Status ProductStore::readProductCatalog() {
  auto text = readFile(productDirectory() + "/productcatalog.json");
  if (!text.ok()) return text.status();
  auto products = decodeProducts(*text);
  if (!products.ok()) return products.status();
  // The catalog is replaced only after the file read and decoded, so any earlier failure leaves
  // the old one.
  withLock([&](ProductState& state) { state.catalog.replace(std::move(*products)); });
  return Status::Ok();
}

Status ProductStore::readProductInfo(LinkControl* link) {
  auto text = readFile(recordPath());
  if (!text.ok()) {
    // Only a missing record gets the default; a record that exists but cannot be read (an
    // I/O error, a directory in its place) is the device's own and stays as it is.
    struct stat info {};
    // stat succeeding means something exists at the path (a directory, say), and an errno other
    // than ENOENT is some other failure. Either way the read error is returned and nothing is
    // copied.
    if (::stat(recordPath().c_str(), &info) == 0 || errno != ENOENT) return text.status();
    auto fallback = readFile(root_ + "/productinfo.json");
    if (!fallback.ok()) return fallback.status();
    // The default is copied into place and then read back from there, so what gets decoded is what
    // now lies on disk.
    Status copied = writeFile(recordPath(), *fallback, 0666);
    if (!copied.ok()) return copied;
    text = readFile(recordPath());
    if (!text.ok()) return text.status();
  }
  auto info = decodeProductInfo(*text);
  if (!info.ok()) {
    // With the bad file moved aside, the next save writes a record of its own instead of replacing
    // it. The state keeps its empty record.
    keepUnreadableRecord(recordPath(), info.error());
    return info.status();
  }
  // Two separate lock sections, so the link call between them runs with no lock held.
  withLock([&](ProductState& state) {
    state.productInfo = std::move(*info);
    restoreStatuses(state.productInfo.QcTests, &state.records);
  });
  // Reached only after a successful decode; every error return above skips the link.
  if (link != nullptr) link->enableKvor6();
  withLock([&](ProductState& state) {
    const ProductInfo& record = state.productInfo;
    state.records.ovVideoTest.URL =
        activation::getProductInfoComponentParam(record, "ov_camera", "ip");
    state.records.lprVideoTest.URL =
        activation::getProductInfoComponentParam(record, "lpr_camera", "ip");
  });
  return Status::Ok();
}

Status ProductStore::saveProductInfo() {
  // Held through the encode, the write and the queueing, so saves write and queue their uploads in
  // one order.
  std::lock_guard<std::mutex> saving(saveMutex_);
  Result<std::string> text = withLock([this](ProductState& state) {
    // The load test's live values are pulled in under the state lock, before encoding.
    if (loadTestSync_) loadTestSync_(state.records.loadTest);
    Json qcTests = Json::object();
    // qc_tests is rebuilt from scratch, so members read from the file for tests not in force are
    // dropped. A name without a member key is left out.
    for (const std::string& test : state.tests) {
      auto key = qcMemberKey(test);
      if (key) qcTests[std::string(*key)] = qcTestJson(state.records, test);
    }
    state.productInfo.QcTests = qcTests;
    return encodeProductInfo(state.productInfo);
  });
  if (!text.ok()) return text.status();
  // Done after the state lock is released, so handlers reading the state do not wait on the disk.
  Status written = writeFileAtomic(recordPath(), *text, 0666);
  if (!written.ok()) return written;
  if (upload_) {
    // The lambda holds its own copy of the text and never touches the state.
    bool queued = uploads_.post([this, recordText = *text] {
      Status uploaded = upload_(recordText);
      if (!uploaded.ok()) logPrint("Error sending product info:", uploaded.message());
    });
    // When post refuses, this save's upload is skipped and logged. The file is already written and
    // Ok is still returned.
    if (!queued) logLine("Error sending product info: too many uploads waiting, this one skipped");
  }
  return Status::Ok();
}

void ProductStore::addProductInfoComponentParam(const std::string& partNumber,
                                                const std::string& revision,
                                                const std::string& componentName,
                                                const std::string& paramName,
                                                const std::string& val) {
  // Logged before the lookup, so the line appears even when the component does not exist.
  logLine("Product component param: " + paramName + "=" + val + "\n");
  withLock([&](ProductState& state) {
    OrderedObject* component = state.catalog.getComponent(partNumber, revision, componentName);
    if (component == nullptr) return;
    (*component)[paramName] = val;
    // The record takes the entry's whole component list anew, so parameters set earlier on other
    // components of that entry come along too.
    state.productInfo.Components = state.catalog.getComponentsArray(partNumber, revision);
  });
}

std::string ProductStore::getProductInfoComponentParam(const std::string& name,
                                                       const std::string& param) {
  return withLock([&](ProductState& state) {
    // Qualified to reach the free function rather than this member of the same name.
    return activation::getProductInfoComponentParam(state.productInfo, name, param);
  });
}

void ProductStore::getMenu() {
  withLock([&](ProductState& state) {
    // Same pull as in saveProductInfo, so menu statuses reflect the live load test.
    if (loadTestSync_) loadTestSync_(state.records.loadTest);
    state.tests = getQcTests(state, state.productInfo.PartNumber, state.productInfo.Revision);
    // The menu is rebuilt from the fresh `tests`. With no serial number that list is empty.
    state.menuItems = buildMenu(state.tests, state.records);
  });
}

void ProductStore::setLoadTestSync(LoadTestSync sync) {
  // Guarded by the state lock because saveProductInfo and getMenu call it while holding that lock.
  std::lock_guard<std::mutex> lock(productInfoMutex_);
  loadTestSync_ = std::move(sync);
}

std::vector<MenuItem> ProductStore::menuItems() {
  // A copy, so callers can use the menu after the lock is released.
  return withLock([](ProductState& state) { return state.menuItems; });
}

std::optional<MenuItem> ProductStore::findMenuItem(const std::string& url) {
  return withLock(
      [&](ProductState& state) { return activation::findMenuItem(state.menuItems, url); });
}

void ProductStore::setMenuItem(const std::string& url, const std::string& status) {
  withLock([&](ProductState& state) { activation::setMenuItem(state.menuItems, url, status); });
}

}  // namespace activation
