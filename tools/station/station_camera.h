// StationCamera: a network camera on a fixed port of 127.0.0.1 for the operator station. It
// answers the two parameter pages the product check reads (part number and MAC address on
// the first, firmware version on the second, items NAME="value"; each on a line) and serves
// a live-view page with a generated test picture at "/" for the video test pages.
// Thread-safety: immutable after construction; serves on its endpoint's thread.
#pragma once

#include <string>

#include "http_endpoint.h"

namespace station {

class StationCamera {
 public:
  struct Identity {
    std::string name;        // the component it stands for, e.g. "lpr_camera"
    std::string partNumber;  // "SYF_STR0"
    std::string mac;         // "SYF_STR6"
    std::string firmware;    // "SYS_VER"
  };

  explicit StationCamera(Identity identity);
  // Starts serving on 127.0.0.1:`port`; false with `error` set when the port is taken.
  bool start(int port, std::string* error) { return endpoint_.start(port, error); }

 private:
  const Identity identity_;
  HttpEndpoint endpoint_;  // last: stopped before the identity goes
};

// The test picture: colour bars with the camera's name, as SVG.
std::string testPicture(const std::string& cameraName);

}  // namespace station
