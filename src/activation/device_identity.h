// The device's identity in the operating system after activation: the host name (with the
// /etc/hosts line and the two host-control services that follow it) and the device-id file
// below a user's home directory. Runs programs and waits for each; any thread, one call at
// a time per device (activation requests are the only callers).
#pragma once

#include <string>

#include "core/status.h"

namespace activation {

class DeviceIdentity {
 public:
  // `homeRoot` is the directory whose entries are the users' homes ("/home/" on the device).
  explicit DeviceIdentity(std::string homeRoot = "/home/");

  // Runs "sudo hostnamectl set-hostname <hostname>" with the name as one argument that no
  // shell sees, then rewrites the "127.0.1.1" line of /etc/hosts and restarts the two
  // host-control services, whatever the first step gave. The result is the first step's;
  // a failure of a later step is logged ("Error restarting hostcontrol-rv1.service: ...").
  Status setHostName(const std::string& hostname);

  // Writes `hostname` and a newline into "<home>/velsa/discovery/device-id.cfg" of the first
  // home (in the listing's order) where that works; creates no directory. "Path not found"
  // when none works, or the listing's error.
  Status updateDeviceID(const std::string& hostname);

 private:
  const std::string homeRoot_;
};

}  // namespace activation
