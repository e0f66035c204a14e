#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "public/error.h"

namespace pub {

struct InterfaceAddress {
  std::string interfaceName;
  std::vector<uint8_t> address;  // 4 bytes (IPv4) or 16 (IPv6)
  bool hasNetmask = false;
};

struct InterfaceList {
  std::vector<InterfaceAddress> addresses;  // in the order the system reports them
  Error err;
};

InterfaceList listInterfaceAddresses();

// The link-layer address, as "aa:bb:cc:dd:ee:ff", of the interface that
// holds the IPv4 address given as dotted text; "" when there is none.
std::string linkAddressHolding(const std::string& dottedIPv4);
// Six bytes as "aa:bb:cc:dd:ee:ff".
std::string formatLinkAddress(const uint8_t* bytes);

}  // namespace pub
