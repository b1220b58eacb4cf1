// The controller firmware upload: the file name a browser sends is checked by its pattern,
// and the uploaded content is searched for the board's name and the version the file name
// gives. The input's first line is the file name, the rest the content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "controller/firmware_update.h"
#include "fuzz_support.h"

using namespace activation;

namespace {

std::string removeAll(std::string text, std::string_view part) {
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t end = text.find('\n');
  std::string name(text.substr(0, end));
  std::string_view content = end == std::string_view::npos ? "" : text.substr(end + 1);

  auto [message, ok] = CheckKvor6FileName(name);
  fuzz::require(ok == message.empty(), "a refusal without a text, or an acceptance with one");
  if (ok) {
    fuzz::require(name.size() >= 11 && name.compare(0, 7, "KVOR6_V") == 0 &&
                      name.compare(name.size() - 3, 3, "bin") == 0,
                  "an accepted name that is not KVOR6_V...bin");
  }

  std::string path = fuzz::writeScratchFile("firmware.bin", content);
  auto [contentMessage, contentOk] = CheckKvor6File(path, name);
  std::string version = removeAll(removeAll(name, "KVOR6_V"), ".bin");
  bool expected = content.find("KVOR6") != std::string_view::npos &&
                  content.find(version) != std::string_view::npos;
  fuzz::require(contentOk == expected, "the content check disagrees with a plain search");
  return 0;
}
