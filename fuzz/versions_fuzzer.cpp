// The board's firmware version texts ("1.18.5"), as the version probe and the firmware
// query read them and compare them with the watchdog's lowest version. The input holds up
// to three versions separated by line feeds; the comparison must be an order.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "kvor6/versions.h"

using namespace activation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> v;
  for (int i = 0; i < 2; ++i) {
    size_t end = text.find('\n');
    v.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  v.push_back(text);
  for (std::string_view a : v) {
    fuzz::require(CompareVersions(a, a) == 0, "a version differs from itself");
    (void)CompareVersions(a, "1.18.5");
    for (std::string_view b : v) {
      int ab = CompareVersions(a, b);
      fuzz::require(ab >= -1 && ab <= 1, "a comparison outside -1, 0, 1");
      fuzz::require(ab == -CompareVersions(b, a), "the comparison is not antisymmetric");
      for (std::string_view c : v) {
        if (ab <= 0 && CompareVersions(b, c) <= 0) {
          fuzz::require(CompareVersions(a, c) <= 0, "the comparison is not transitive");
        }
      }
    }
  }
  return 0;
}
