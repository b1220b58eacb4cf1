// For end-to-end tests that depend on the machine's network interfaces: the current test run
// again in user and network namespaces of its own, where the test decides what interfaces
// there are. The outer run calls runInIsolatedNetwork(); the inner run (isolatedNetworkInside()
// true) sets the network up and does the work.
#pragma once

#include <string>

namespace activation::testing {

// True in the inner run.
bool isolatedNetworkInside();

// Runs the current test again in new namespaces and collects its output and exit status;
// false when namespaces are not available here.
bool runInIsolatedNetwork(std::string* output, int* exitStatus);

// Inner run: brings loopback up (six zero bytes: no address of its own).
bool bringLoopbackUp();
// Inner run: also adds an interface pair, one with the universal address 00:00:5e:00:53:01
// (IANA's block for documentation), so the device has a MAC address. Needs "ip" (iproute2).
bool addUniversalMacInterface();

}  // namespace activation::testing
