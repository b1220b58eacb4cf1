// The entry names of the catalog archive the manufacturing server sends: the path each one
// is extracted to must lie inside the product directory, whatever the name holds ("..",
// leading slashes, doubled slashes, dots).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/files.h"
#include "fuzz_support.h"
#include "product/catalog_download.h"

using namespace activation;

namespace {

// Whether `path` has ".." as one of its elements.
bool climbs(std::string_view path) {
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    std::string_view element = path.substr(start, end - start);
    if (element == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // An archive's names are C strings.
  std::string name(bytes.substr(0, bytes.find('\0')));
  static const char* const kDestinations[] = {"./product/", "product", ".", "out/product/"};
  for (const char* dest : kDestinations) {
    std::string target = unzipTargetPath(dest, name);
    if (target.empty()) continue;
    std::string base = cleanFilePath(dest);
    fuzz::require(cleanFilePath(target) == target, "the target path is not in clean form");
    if (base == ".") {
      fuzz::require(target.front() != '/' && !climbs(target),
                    "an entry lands outside the working directory");
    } else {
      fuzz::require(target == base || (target.compare(0, base.size() + 1, base + "/") == 0 &&
                                       !climbs(target.substr(base.size() + 1))),
                    "an entry lands outside the product directory");
    }
  }
  return 0;
}
