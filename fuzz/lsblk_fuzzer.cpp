// The output of "lsblk -P" as the storage check reads it, and the catalog's expected size
// ("data_storage", e.g. ">100 GB") it compares with.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/storage_check.h"
#include "fuzz_support.h"

using namespace activation;

namespace {

// Only ASCII A to Z counts as upper case; any other byte passes.
bool lowerCase(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

// The same raw bytes go to both parsers, so parseDataStorage also sees text that is not a size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Disks disks = parserLsblk(text);
  // Every device parsed must have a lower case name and a type of disk or part.
  for (const auto& [device, properties] : disks) {
    fuzz::require(lowerCase(device), "a device name is not lower case");
    auto type = properties.find("type");
    fuzz::require(type != properties.end() && (type->second == "disk" || type->second == "part"),
                  "a device that is neither a disk nor a partition");
    for (const auto& [name, value] : properties) {
      fuzz::require(lowerCase(name) && lowerCase(value), "a property is not lower case");
    }
  }
  DataStorageSize expected = parseDataStorage(text);
  // The at-least flag must be set exactly when the text starts with '>': ">100 GB" sets it, while
  // "100 GB" and empty text leave it unset.
  fuzz::require(expected.greaterOrEqual == (!text.empty() && text.front() == '>'),
                "an at-least size without a leading \">\", or the other way round");
  return 0;
}
