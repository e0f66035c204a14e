#include "public/interfaces.h"

#include <algorithm>
#include <cstdio>

#include "public/url.h"

namespace pub {

std::string formatLinkAddress(const uint8_t* b) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

bool heldIPv4(const std::vector<uint8_t>& address, std::array<uint8_t, 4>& ipv4) {
  static const uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (address.size() == 4) {
    std::copy(address.begin(), address.end(), ipv4.begin());
    return true;
  }
  if (address.size() == 16 && std::equal(mappedPrefix, mappedPrefix + 12, address.begin())) {
    std::copy(address.begin() + 12, address.end(), ipv4.begin());
    return true;
  }
  return false;
}

std::string linkAddressHolding(const InterfaceList& list, const std::string& dottedIPv4) {
  std::array<uint8_t, 4> wanted;
  if (!parseDottedIPv4(dottedIPv4, wanted)) return "";
  // The address in either form the system lists it; discovery keeps the
  // mapped form as the IPv4 address.
  auto holder = std::find_if(list.addresses.begin(), list.addresses.end(), [&](const InterfaceAddress& entry) {
    std::array<uint8_t, 4> held;
    return heldIPv4(entry.address, held) && held == wanted;
  });
  if (holder == list.addresses.end()) return "";
  // Linux lists an address added with a label ("eth0:7") under the label;
  // the device is the name before the colon.
  std::string device = holder->interfaceName.substr(0, holder->interfaceName.find(':'));
  for (const LinkAddress& link : list.links) {
    if (link.interfaceName == device && link.bytes.size() == 6) return formatLinkAddress(link.bytes.data());
  }
  return "";
}

}  // namespace pub
