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

std::string linkAddressHolding(const InterfaceList& list, const std::string& dottedIPv4) {
  std::array<uint8_t, 4> bytes;
  if (!parseDottedIPv4(dottedIPv4, bytes)) return "";
  // The address as the system lists it: four bytes, or its IPv4-mapped
  // IPv6 form (::ffff:a.b.c.d), which discovery keeps as the IPv4 address.
  std::vector<uint8_t> wanted(bytes.begin(), bytes.end());
  std::vector<uint8_t> mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  mapped.insert(mapped.end(), bytes.begin(), bytes.end());
  auto holder = std::find_if(list.addresses.begin(), list.addresses.end(), [&](const InterfaceAddress& entry) {
    return entry.address == wanted || entry.address == mapped;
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
