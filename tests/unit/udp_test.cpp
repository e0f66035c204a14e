/*
 * Checks the order in which resolved addresses are put, using hand-made entries so that no
 * resolver or socket is involved.
 */
#include "public/udp.h"

#include <gtest/gtest.h>

namespace {

TEST(DatagramEndpoint, ANameWithBothFamiliesIsTriedAtItsIPv4AddressesFirst) {
  const int v4 = 2, v6 = 10;
  auto families = [](const std::vector<pub::SocketAddress>& addresses) {
    std::vector<std::pair<int, unsigned char>> out;
    for (const pub::SocketAddress& a : addresses) out.emplace_back(a.family, a.bytes.at(0));
    return out;
  };
  // The single address byte serves as a label: 1, 2, 3, 4 must come out as 2, 4, 1, 3, which an
  // unstable sort could break.
  std::vector<pub::SocketAddress> addresses = {{v6, 2, 17, {1}}, {v4, 2, 17, {2}}, {v6, 2, 17, {3}}, {v4, 2, 17, {4}}};
  pub::preferIPv4(addresses, v4);
  // IPv4 first, each family in the resolver's order.
  EXPECT_EQ(families(addresses), (std::vector<std::pair<int, unsigned char>>{{v4, 2}, {v4, 4}, {v6, 1}, {v6, 3}}));
  std::vector<pub::SocketAddress> onlyV6 = {{v6, 2, 17, {1}}};
  pub::preferIPv4(onlyV6, v4);
  EXPECT_EQ(onlyV6.size(), 1u);
}

}  // namespace
