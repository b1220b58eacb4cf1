// The client of the manufacturing server: the device's serial number, keyed by its first
// MAC address, and the upload of the product record whenever its text differs from the last
// one the server accepted. Every request carries a connect and a whole-request time limit.
// Thread-safe: getSerialNumber from any request thread; sendProductInfo is called under
// productInfoMutex by the product store's save, and guards its own state regardless.
#pragma once

#include <mutex>
#include <string>

#include "activation/mac_address.h"
#include "core/http_client.h"
#include "core/status.h"
#include "core/timings.h"

namespace activation {

class ManufacturingClient {
 public:
  // `server` is the base address from config.json ("http://host/api/", ends with "/").
  ManufacturingClient(std::string server, const Timings& timings, InterfaceLister interfaces);

  // GET "serialnumber?test=false&uid=<first MAC>"; the serial number when "return_code" is
  // "OK", else the error (the return code's text, or the transport/decoding failure).
  Result<std::string> getSerialNumber();

  // POSTs `recordText` to "productinfo" unless it equals the last accepted upload. Fails
  // with "Error <status>" for a status other than 200 and with the reply's error message
  // for a return code other than "OK"; only an "OK" counts the text as sent.
  Status sendProductInfo(const std::string& recordText);

  const std::string& server() const { return server_; }

 private:
  const std::string server_;
  const HttpLimits limits_;
  const InterfaceLister interfaces_;
  std::mutex mutex_;
  std::string lastSentProductInfo_;  // GUARDED_BY(mutex_)
};

}  // namespace activation
