// The device's MAC addresses from the system's list of network interfaces: those that are
// up, have a hardware address (an all-zero one, as loopback reports, counts as none), and
// whose address is not locally administered, in the
// system's order (by interface index), as lower-case "xx:xx:xx:xx:xx:xx" text. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"

namespace activation {

struct NetworkInterface {
  int index = 0;
  std::string name;
  bool up = false;
  std::vector<uint8_t> hardwareAddress;
};

// The system's interfaces, ordered by index.
Result<std::vector<NetworkInterface>> listNetworkInterfaces();

// The seam for tests: where getMacAddr takes its interface list from.
using InterfaceLister = std::function<Result<std::vector<NetworkInterface>>()>;

// The qualifying addresses of `interfaces`, in their order.
std::vector<std::string> selectMacAddresses(const std::vector<NetworkInterface>& interfaces);

// The device's MAC addresses; the error is set only when the list cannot be read.
Result<std::vector<std::string>> getMacAddr(const InterfaceLister& lister);

}  // namespace activation
