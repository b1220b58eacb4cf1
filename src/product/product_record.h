// The device's product record and its file form ("product/productinfo.json"): eight members
// always present in this order, "components" null when the record has none, "qc_tests"
// members in ascending key order, tab indentation, no final line end. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/status.h"

namespace activation {

struct ProductInfo {
  std::string Model;                                     // "model"
  std::string PartNumber;                                // "part_number"
  std::string Revision;                                  // "revision"
  std::string Name;                                      // "name"
  std::string SerialNumber;                              // "serial_number"
  std::string UUID;                                      // "uuid": the first MAC address
  std::optional<std::vector<OrderedObject>> Components;  // "components"; none: null
  Json QcTests;  // "qc_tests": an object, or null when absent

  // Activated for the pages: part number, revision and serial number all set.
  bool activated() const {
    return !PartNumber.empty() && !Revision.empty() && !SerialNumber.empty();
  }
};

Result<std::string> encodeProductInfo(const ProductInfo& info);
// Missing members leave their fields empty; unknown members are ignored.
Result<ProductInfo> decodeProductInfo(std::string_view text);

// The first component named `name` that has a string member `param` gives its value;
// otherwise "".
std::string getProductInfoComponentParam(const ProductInfo& info, const std::string& name,
                                         const std::string& param);

}  // namespace activation
