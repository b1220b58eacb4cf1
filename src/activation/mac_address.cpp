/*
 * Reads the system's interface list with getifaddrs and turns the link-layer entries into
 * NetworkInterface records sorted by index. selectMacAddresses filters and formats those records.
 * getMacAddr joins the two through an injectable lister, so tests can supply their own list.
 */
#include "activation/mac_address.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace activation {

Result<std::vector<NetworkInterface>> listNetworkInterfaces() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return ErrnoStatus("route ip+net: netlinkrib", errno);
  std::vector<NetworkInterface> interfaces;
  for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Only AF_PACKET entries carry the link-layer address, so entries of other families for the
    // same interface are skipped. An entry with no address at all is dropped before its family is
    // read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const struct sockaddr_ll*>(entry->ifa_addr);
    NetworkInterface interface;
    interface.index = link->sll_ifindex;
    interface.name = entry->ifa_name;
    interface.up = (entry->ifa_flags & IFF_UP) != 0;
    interface.hardwareAddress.assign(link->sll_addr, link->sll_addr + link->sll_halen);
    interfaces.push_back(std::move(interface));
  }
  ::freeifaddrs(list);
  // The sort is stable, so entries with the same index keep the order getifaddrs gave them.
  std::stable_sort(
      interfaces.begin(), interfaces.end(),
      [](const NetworkInterface& a, const NetworkInterface& b) { return a.index < b.index; });
  return interfaces;
}

std::vector<std::string> selectMacAddresses(const std::vector<NetworkInterface>& interfaces) {
  std::vector<std::string> addresses;
  for (const NetworkInterface& interface : interfaces) {
    const auto& bytes = interface.hardwareAddress;
    // Loopback reports six zero bytes, which is no address at all.
    bool allZero = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    // allZero is also true for an empty address, so `||` stops before bytes[0] is read on one. Bit
    // 0x02 of the first byte marks a locally administered address.
    if (!interface.up || allZero || (bytes[0] & 0x02) != 0) continue;
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
      char pair[4];
      // Four bytes hold ":xx" plus the terminator; for example, {0x00,0x04,0x4B,0xAB,0xCD,0xEF}
      // gives "00:04:4b:ab:cd:ef".
      std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : ":%02x", bytes[i]);
      text += pair;
    }
    addresses.push_back(text);
  }
  return addresses;
}

Result<std::vector<std::string>> getMacAddr(const InterfaceLister& lister) {
  auto interfaces = lister();
  if (!interfaces.ok()) return interfaces.status();
  return selectMacAddresses(*interfaces);
}

}  // namespace activation
