/*
 * Implements the two manufacturing-server calls. Each builds a fresh HttpClient with the stored
 * limits, decodes the JSON reply with RecordReader and maps a "return_code" other than "OK" to an
 * error. sendProductInfo serialises its callers on mutex_ and remembers the last accepted text, so
 * an unchanged record is not posted again.
 */
#include "activation/manufacturing_client.h"

#include "core/json.h"

namespace activation {

ManufacturingClient::ManufacturingClient(std::string server, const Timings& timings,
                                         InterfaceLister interfaces)
    : server_(std::move(server)),
      limits_{timings.manufacturingConnect, timings.manufacturingRequest},
      interfaces_(std::move(interfaces)) {}

Result<std::string> ManufacturingClient::getSerialNumber() {
  auto addresses = getMacAddr(interfaces_);
  if (!addresses.ok()) return addresses.status();
  // An empty list is a successful listing, so it needs its own error, and calling front() on it
  // would be undefined.
  if (addresses->empty()) return Status::Error("no network interface with a MAC address");
  HttpClient client;
  auto response =
      client.get(server_ + "serialnumber?test=false&uid=" + addresses->front(), limits_);
  if (!response.ok()) return response.status();
  auto json = parseJson(response->body);
  if (!json.ok()) return json.status();
  std::string serialNumber, returnCode;
  RecordReader reader(*json);
  reader.read("serial_number", &serialNumber);
  reader.read("return_code", &returnCode);
  if (!reader.status().ok()) return reader.status();
  // The error text is the return code itself, for example "NOT_FOUND"; the serial number read
  // alongside it is discarded.
  if (returnCode != "OK") return Status::Error(returnCode);
  return serialNumber;
}

Status ManufacturingClient::sendProductInfo(const std::string& recordText) {
  // The lock is held across the POST, so two uploads of the same text cannot both pass the
  // comparison below before either one records it.
  std::lock_guard<std::mutex> lock(mutex_);
  auto valid = parseJson(recordText);
  // The text is validated before the comparison, so malformed text is rejected even when it
  // matches the last upload, and it never reaches the server.
  if (!valid.ok()) return valid.status();
  // The comparison is on exact text, so the same record with different spacing counts as changed
  // and is posted.
  if (recordText == lastSentProductInfo_) return Status::Ok();
  HttpClient client;
  auto response = client.post(server_ + "productinfo", "application/json", recordText, limits_);
  if (!response.ok()) return response.status();
  if (response->status != 200) return Status::Error("Error " + std::to_string(response->status));
  auto json = parseJson(response->body);
  if (!json.ok()) return json.status();
  std::string returnCode, errorMessage;
  RecordReader reader(*json);
  reader.read("return_code", &returnCode);
  reader.read("error_message", &errorMessage);
  if (!reader.status().ok()) return reader.status();
  if (returnCode != "OK") return Status::Error(errorMessage);
  // The text is recorded only after "OK", so a failed or rejected upload is retried by the next
  // call.
  lastSentProductInfo_ = recordText;
  return Status::Ok();
}

}  // namespace activation
