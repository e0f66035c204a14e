#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "public/error.h"

namespace pub {

struct InterfaceAddress {
  std::string interfaceName;     // as listed: an alias's label ("eth0:7") for its addresses
  std::vector<uint8_t> address;  // 4 bytes (IPv4) or 16 (IPv6)
  bool hasNetmask = false;
};

struct LinkAddress {
  std::string interfaceName;
  std::vector<uint8_t> bytes;
};

struct InterfaceList {
  std::vector<InterfaceAddress> addresses;  // in the order the system reports them
  std::vector<LinkAddress> links;           // the devices' own link-layer addresses
  Error err;
};

// One listing of the machine's interfaces (non-Windows platforms; Windows
// discovery asks PowerShell instead).
InterfaceList listInterfaceAddresses();

// The IPv4 address an interface address holds: its four bytes, or the
// last four of its IPv4-mapped IPv6 form (::ffff:a.b.c.d); false for any
// other address.
bool heldIPv4(const std::vector<uint8_t>& address, std::array<uint8_t, 4>& ipv4);

// From a listing: the link-layer address, as "aa:bb:cc:dd:ee:ff", of the
// device that holds the IPv4 address given as dotted text, an alias's
// address included; "" when there is none.
std::string linkAddressHolding(const InterfaceList& list, const std::string& dottedIPv4);
// Six bytes as "aa:bb:cc:dd:ee:ff".
std::string formatLinkAddress(const uint8_t* bytes);

}  // namespace pub
