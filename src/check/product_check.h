// The product check ("/product/check"): the controller board (when the product's catalog
// entry has one), and every component the operator names in the query (cameras by address,
// serial-numbered boards by serial number), measured, recorded in the measured parameters
// store, compared with the catalog and given a verdict in the product record. The reply is
// the verdicts; the storage check and the store's save follow once the reply is out.
//
// One check at a time: a second request waits for the first to end (its storage check
// included). The board is taken from normal operation through a BoardHold for its queries
// and handed back before the cameras are asked. Runs on the request's thread.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "check/actual_param_store.h"
#include "controller/controller_lifecycle.h"
#include "core/http.h"
#include "kvor6/serial_link.h"
#include "product/product_store.h"

namespace activation {

class ProductCheck {
 public:
  // `cameraTimeout` is config "timeout": seconds for each camera query, 0 or less no limit.
  ProductCheck(ProductStore& store, ActualParamStore& params, ControllerLifecycle& lifecycle,
               SerialLink& link, int64_t cameraTimeout);

  void onProductCheck(const HttpRequest& request, HttpReply& reply);

 private:
  using CheckResult = std::map<std::string, std::string>;  // component -> verdict

  void checkBoard(CheckResult& result);
  void checkCamera(const std::string& name, const std::string& address, CheckResult& result);
  void checkSerialNumberedBoard(const std::string& name, const std::string& serialNumber,
                                CheckResult& result);
  // The reply's entry, the record's "status" parameter, and a save of the record.
  void recordVerdict(CheckResult& result, const std::string& component, bool failed);
  // Records a measured value and compares it with the catalog; false on a mismatch.
  bool measured(const std::string& component, const std::string& param, const std::string& value,
                bool newParam);
  void checkStorage();

  // The record's part number and revision, read anew at each use.
  std::pair<std::string, std::string> productKey();
  std::string catalogParam(const std::string& component, const std::string& param);
  bool matchesCatalog(const std::string& component, const std::string& param,
                      const std::string& value);

  ProductStore& store_;
  ActualParamStore& params_;
  ControllerLifecycle& lifecycle_;
  SerialLink& link_;
  const int64_t cameraTimeout_;
  std::mutex checkMutex_;  // one product check at a time
};

}  // namespace activation
