// The product record's file ("product/productinfo.json"), as read at start-up and by every
// page: whatever the file holds, decoding fails cleanly or gives a record whose file form
// reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "product/product_record.h"

using namespace activation;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<ProductInfo> info = decodeProductInfo(text);
  if (!info.ok()) return 0;
  (void)info->activated();
  (void)getProductInfoComponentParam(*info, "lpr_camera", "ip");
  Result<std::string> encoded = encodeProductInfo(*info);
  if (!encoded.ok()) return 0;  // a number JSON cannot write; the store refuses to save it
  Result<ProductInfo> again = decodeProductInfo(*encoded);
  fuzz::require(again.ok(), "the record's file form does not decode");
  Result<std::string> reencoded = encodeProductInfo(*again);
  fuzz::require(reencoded.ok() && *reencoded == *encoded,
                "the record's file form does not read back to the same record");
  return 0;
}
