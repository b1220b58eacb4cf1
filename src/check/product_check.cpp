/*
 * Runs one product check per request. First the controller board is read over the serial link
 * while a BoardHold keeps it out of normal operation. Then each component named in the query is
 * sent, by its catalog type, to the camera check or the serial-numbered board check. Each check
 * records measured values in the ActualParamStore, compares them with the catalog entry for the
 * record's current part number and revision, and writes a verdict to both the reply map and the
 * product record. checkMutex_ serializes checks, and its lock is shared with the reply's
 * after-send callback so the storage check also runs under it.
 */
#include "check/product_check.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "check/camera_query.h"
#include "check/storage_check.h"
#include "controller/board_hold.h"
#include "core/default_headers.h"
#include "core/json_reply.h"
#include "core/log.h"
#include "kvor6/one_shot_query.h"

namespace activation {
namespace {

// The board's queries need the serial line to themselves at once.
constexpr std::chrono::milliseconds kBoardStop{0};

// The component name under which the board's measurements and verdict are recorded; its presence
// is looked up by the catalog type "KVOR6_card".
const char* const kBoard = "KVOR";

std::string upper(std::string text) {
  // Passing each char as unsigned char keeps std::toupper defined for bytes above 0x7f.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string value(const CameraParams& params, const std::string& key) {
  auto it = params.find(key);
  // A name the camera did not send reads as an empty text, which then goes to the catalog
  // comparison like any other value.
  return it == params.end() ? "" : it->second;
}

}  // namespace

ProductCheck::ProductCheck(ProductStore& store, ActualParamStore& params,
                           ControllerLifecycle& lifecycle, SerialLink& link, int64_t cameraTimeout)
    : store_(store),
      params_(params),
      lifecycle_(lifecycle),
      link_(link),
      cameraTimeout_(cameraTimeout) {}

// Read under the store's lock on every call, so each helper uses the part number and revision as
// they stand at that moment.
std::pair<std::string, std::string> ProductCheck::productKey() {
  return store_.withLock([](ProductState& state) {
    return std::make_pair(state.productInfo.PartNumber, state.productInfo.Revision);
  });
}

std::string ProductCheck::catalogParam(const std::string& component, const std::string& param) {
  auto [partNumber, revision] = productKey();
  // Structured bindings cannot be captured by name before C++20, so these init-captures bind
  // references to them.
  return store_.withLock([&, &partNumber = partNumber, &revision = revision](ProductState& state) {
    return state.catalog.getComponentParam(partNumber, revision, component, param);
  });
}

bool ProductCheck::matchesCatalog(const std::string& component, const std::string& param,
                                  const std::string& value) {
  auto [partNumber, revision] = productKey();
  return store_.withLock([&, &partNumber = partNumber, &revision = revision](ProductState& state) {
    return state.catalog.checkComponentParam(partNumber, revision, component, param, value);
  });
}

bool ProductCheck::measured(const std::string& component, const std::string& param,
                            const std::string& value, bool newParam) {
  auto [partNumber, revision] = productKey();
  // The value is stored before the comparison, so a mismatch is still recorded for the report.
  params_.addActualParam(partNumber, revision, component, param, value, newParam);
  return matchesCatalog(component, param, value);
}

void ProductCheck::recordVerdict(CheckResult& result, const std::string& component, bool failed) {
  const std::string verdict = failed ? "failed" : "passed";
  result[component] = verdict;
  auto [partNumber, revision] = productKey();
  // The verdict also goes into the record's "status" parameter. The save's result is discarded, so
  // a failed save does not change the verdict.
  store_.addProductInfoComponentParam(partNumber, revision, component, "status", verdict);
  (void)store_.saveProductInfo();
}

void ProductCheck::checkBoard(CheckResult& result) {
  auto [partNumber, revision] = productKey();
  bool hasBoard =
      store_.withLock([&, &partNumber = partNumber, &revision = revision](ProductState& state) {
        return state.catalog.getComponentByType(partNumber, revision, "KVOR6_card") != nullptr;
      });
  // Logged whether or not the catalog lists the board; without one, the board gets no entry in the
  // reply.
  logLine("check KVOR6");
  if (!hasBoard) return;
  // Clears earlier measurements first, so a parameter not measured this time cannot survive from a
  // previous check.
  params_.removeActualParams(partNumber, revision, kBoard);
  // Held across every serial query and the verdict, then released explicitly before any camera is
  // asked.
  BoardHold hold(lifecycle_, kBoardStop);
  logLine("KVOR6_found");
  bool paramError = false;
  std::string firmware = getKvor6Firmware(link_, false);
  logLine("*" + firmware + "*");
  paramError |= !measured(kBoard, "firmware", firmware, false);
  paramError |= !measured(kBoard, "part_number", getKvor6PartNumber(link_), false);
  // wemb_pn is measured only when the catalog gives a value for it, and the value read is
  // uppercased before the comparison.
  if (!catalogParam(kBoard, "wemb_pn").empty()) {
    paramError |= !measured(kBoard, "wemb_pn", upper(getKvor6WembPartNumber(link_)), false);
  } else {
    logLine("wemb_pn not found");
  }
  recordVerdict(result, kBoard, paramError);
  hold.release();
}

void ProductCheck::checkCamera(const std::string& name, const std::string& address,
                               CheckResult& result) {
  auto [partNumber, revision] = productKey();
  // The address is recorded as "ip" even when it is refused below.
  store_.addProductInfoComponentParam(partNumber, revision, name, "ip", address);
  bool paramError = false;
  // The address comes from the operator's query and goes into a URL: a bare host only.
  Status bare = checkCameraAddress(address);
  auto query = [&](std::string_view page, std::vector<std::string> keys) -> Result<CameraParams> {
    // A refused address short-circuits both page queries with the same error. No request is made,
    // and part_number, mac and firmware all carry the refusal text.
    if (!bare.ok()) return bare;
    return getParams(cameraUrl(address, page), keys, cameraTimeout_);
  };

  auto uart = query(kCameraUartPage, {"SYF_STR0", "SYF_STR6"});
  std::string cameraPartNumber;
  if (!uart.ok()) {
    logPrint("Error getting params: ", uart.error());
    // On failure the error text is stored as the measured value, so the report shows why, and the
    // camera fails.
    params_.addActualParam(partNumber, revision, name, "part_number", uart.error(), true);
    params_.addActualParam(partNumber, revision, name, "mac", uart.error(), true);
    paramError = true;
  } else {
    cameraPartNumber = value(*uart, "SYF_STR0");
    const std::string mac = value(*uart, "SYF_STR6");
    params_.addActualParam(partNumber, revision, name, "part_number", cameraPartNumber, false);
    params_.addActualParam(partNumber, revision, name, "mac", mac, true);
    store_.addProductInfoComponentParam(partNumber, revision, name, "mac", mac);
    // rfind from position 0 is a starts-with test. A MAC beginning with "00:00:00" fails the
    // camera and marks its mac parameter failed; an empty MAC does not match.
    if (mac.rfind("00:00:00", 0) == 0) {
      paramError = true;
      params_.setStatusActualParam(partNumber, revision, name, "mac", "failed");
    }
  }
  // Runs even after a failed query, and then compares an empty part number with the catalog.
  paramError |= !matchesCatalog(name, "part_number", cameraPartNumber);

  auto server = query(kCameraServerPage, {"SYS_VER"});
  std::string firmware;
  if (!server.ok()) {
    logPrint("Error getting firmware: ", server.error());
    params_.addActualParam(partNumber, revision, name, "firmware", server.error(), false);
    paramError = true;
  } else {
    firmware = value(*server, "SYS_VER");
    params_.addActualParam(partNumber, revision, name, "firmware", firmware, false);
  }
  paramError |= !matchesCatalog(name, "firmware", firmware);

  // The address becomes the video test URL for these two names, whatever the verdict.
  store_.withLock([&](ProductState& state) {
    if (name == "lpr_camera") state.records.lprVideoTest.URL = address;
    if (name == "ov_camera") state.records.ovVideoTest.URL = address;
  });
  recordVerdict(result, name, paramError);
}

void ProductCheck::checkSerialNumberedBoard(const std::string& name,
                                            const std::string& serialNumber, CheckResult& result) {
  if (serialNumber.empty()) {
    // An empty serial number fails the board without recording any parameter.
    recordVerdict(result, name, true);
    return;
  }
  auto [partNumber, revision] = productKey();
  store_.addProductInfoComponentParam(partNumber, revision, name, "serial_number", serialNumber);
  params_.addActualParam(partNumber, revision, name, "serial_number", serialNumber, true);
  recordVerdict(result, name, false);
}

void ProductCheck::checkStorage() {
  // The expectation is copied out under the lock, so checkDrives runs without holding it.
  DataStorageExpectation expectation = store_.withLock([](ProductState& state) {
    DataStorageExpectation e;
    e.partNumber = state.productInfo.PartNumber;
    e.revision = state.productInfo.Revision;
    e.processor = processorComponent(state.catalog.getComponentsArray(e.partNumber, e.revision));
    return e;
  });
  // The callback lets checkDrives save the product record. The measured parameters are saved
  // afterwards, and only a failure is logged.
  checkDrives(expectation, params_, [this] { (void)store_.saveProductInfo(); });
  Status saved = params_.saveActualParams();
  if (!saved.ok()) logPrint("Error saving actual params: ", saved.message());
}

void ProductCheck::onProductCheck(const HttpRequest& request, HttpReply& reply) {
  // Held until the storage check after the reply has ended too.
  auto oneAtATime = std::make_shared<std::unique_lock<std::mutex>>(checkMutex_);
  CheckResult result;
  // The board is checked first, so its BoardHold is released before any camera query.
  checkBoard(result);

  std::set<std::string> named;
  for (const auto& [name, address] : request.query) {
    // A name repeated in the query is checked once, with its first address or serial number.
    if (!named.insert(name).second) continue;  // only the first value of a name counts
    const std::string type = catalogParam(name, "type");
    auto [partNumber, revision] = productKey();
    // Earlier measurements of the component are cleared before its type is acted on, unknown types
    // included.
    params_.removeActualParams(partNumber, revision, name);
    if (type == "fw_module") {
      checkCamera(name, address, result);
    } else if (type == "KVOR_card") {
      checkSerialNumberedBoard(name, address, result);
    } else {
      // An unknown or missing type fails the component in the reply only. recordVerdict is not
      // called, so the record gets no status and is not saved.
      result[name] = "failed";
    }
  }

  setDefaultHeaders(reply);
  Json verdicts = Json::object();
  // CheckResult is a std::map, so verdicts are written in name order.
  for (const auto& [component, verdict] : result) verdicts[component] = verdict;
  writeJsonReply(reply, verdicts);
  reply.afterSend([this, oneAtATime] { checkStorage(); });
}

}  // namespace activation
