// PrivateNetwork: the station in a network of its own, for machines whose network interfaces
// all carry locally administered hardware addresses (most containers and virtual machines).
// There the service rightly asks the manufacturing server for no serial number, and the
// activation road would stop at its first step.
//
// enter() binds the station's ports on the machine's 127.0.0.1, then moves the process into
// new user and network namespaces holding loopback and a pair of virtual interfaces, one with
// the universal address set aside for documentation (kStationMac). Everything the station
// starts afterwards (simulators, the service) lives inside. start() then relays every
// connection made to a bound port on the machine to the same port of 127.0.0.1 inside, so the
// operator's browser reaches the station at the usual addresses.
//
// Thread-safety: enter() must run while the process has a single thread (a new user namespace
// requires it), before start(). The relay thread is owned here; the destructor stops and joins
// it and closes every relayed connection.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"

namespace station {

// The universal hardware address (IANA's block for documentation) of the private network's
// interface.
inline constexpr const char* kStationMac = "00:00:5e:00:53:01";

class PrivateNetwork {
 public:
  PrivateNetwork() = default;
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  // True when one of the machine's interfaces that is up has a universal hardware address.
  static bool machineHasUniversalMac();

  // Binds 127.0.0.1:`ports` on the machine, then enters the private network and sets it up
  // (runs "ip" from iproute2). False, with `error` set, when any step fails; the process may
  // then be half-way (bound ports are released) and should carry on without it or stop.
  bool enter(const std::vector<int>& ports, std::string* error);

  // Starts relaying the bound ports. REQUIRES: enter() succeeded.
  void start();

 private:
  void relay();

  std::vector<std::pair<int, activation::UniqueFd>> listeners_;  // port, bound outside
  activation::UniqueFd stop_;                                     // eventfd that ends relay()
  std::thread thread_;
};

}  // namespace station
