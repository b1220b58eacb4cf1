/*
 * Checks the filter and formatting of selectMacAddresses on a hand-built list, that getMacAddr
 * passes a lister error through unchanged, and that the real system list comes back ordered by
 * index.
 */
#include "activation/mac_address.h"

#include <gtest/gtest.h>

namespace activation {
namespace {

TEST(MacAddress, KeepsUpUniversalAddressesInSystemOrder) {
  std::vector<NetworkInterface> interfaces = {
      {1, "lo", true, {0, 0, 0, 0, 0, 0}},                // loopback: six zero bytes
      {2, "eth0", false, {0x00, 0x04, 0x4b, 1, 2, 3}},    // down
      {3, "docker0", true, {0x02, 0x42, 0xac, 1, 2, 3}},  // locally administered
      {4, "eth1", true, {0x00, 0x04, 0x4B, 0xAB, 0xCD, 0xEF}},
      {5, "tun0", true, {}},  // no hardware address
      {6, "dummy0", true, {0, 0, 0, 0, 0, 0}},
      {7, "wlan0", true, {0x48, 0x51, 0xc5, 0, 0, 1}},
  };
  // Only eth1 and wlan0 pass, and the upper-case input bytes of eth1 come out in lower case.
  EXPECT_EQ(selectMacAddresses(interfaces),
            (std::vector<std::string>{"00:04:4b:ab:cd:ef", "48:51:c5:00:00:01"}));
}

TEST(MacAddress, ListerFailureIsTheError) {
  auto result = getMacAddr(
      []() -> Result<std::vector<NetworkInterface>> { return Status::Error("no netlink"); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "no netlink");
}

TEST(MacAddress, SystemListCanBeRead) {
  auto interfaces = listNetworkInterfaces();
  ASSERT_TRUE(interfaces.ok()) << interfaces.error();
  // The order only has to be non-decreasing, because the stable sort allows equal indexes.
  for (size_t i = 1; i < interfaces->size(); ++i) {
    EXPECT_LE((*interfaces)[i - 1].index, (*interfaces)[i].index);
  }
}

}  // namespace
}  // namespace activation
