// The camera's parameter pages (NAME="value"; items) as the product check takes them apart,
// and the camera address an operator types into the check's form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/camera_query.h"
#include "fuzz_support.h"

using namespace activation;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> kWanted = {"SYF_STR0", "SYF_STR6", "SYS_VER"};
  CameraParams params = parseCameraParams(text, kWanted);
  for (const auto& [name, value] : params) {
    fuzz::require(name == kWanted[0] || name == kWanted[1] || name == kWanted[2],
                  "a parameter that was not asked for");
    fuzz::require(value.find(';') == std::string::npos && value.find(' ') == std::string::npos,
                  "a value holds a separator or a blank");
  }

  Status address = checkCameraAddress(text);
  for (char c : address.message()) {
    fuzz::require(static_cast<unsigned char>(c) >= 0x20,
                  "a refusal text holds a control character");
  }
  if (address.ok()) {
    // The address goes into "http://" + address + page: it must stay the URL's host part.
    for (char c : text) {
      unsigned char u = static_cast<unsigned char>(c);
      bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == ':';
      fuzz::require(allowed && u < 0x80, "an accepted camera address holds a foreign character");
    }
    std::string url = cameraUrl(text, kCameraUartPage);
    fuzz::require(url.size() == 7 + text.size() + kCameraUartPage.size(), "the URL's length");
  }
  return 0;
}
