// winsock2.h must come before the headers that include windows.h.
#include <winsock2.h>
// (separate block: keep this order)
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <vector>

#include "public/interfaces.h"
#include "public/wide_win32.h"

namespace pub {

namespace {

// The adapter list, grown until it fits.
std::vector<unsigned char> adapters(ULONG& rc) {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  for (int attempt = 0; attempt < 4; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (rc != ERROR_BUFFER_OVERFLOW) break;
  }
  if (rc != NO_ERROR) buffer.clear();
  return buffer;
}

}  // namespace

InterfaceList listInterfaceAddresses() {
  InterfaceList list;
  ULONG rc = 0;
  std::vector<unsigned char> buffer = adapters(rc);
  if (rc != NO_ERROR) {
    list.err = Error("route ip+net: " + osErrorText(static_cast<int>(rc)));
    return list;
  }
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      InterfaceAddress entry;
      entry.interfaceName = a->AdapterName ? a->AdapterName : "";
      entry.hasNetmask = true;  // every unicast address carries its prefix length
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa->sa_family == AF_INET) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
        entry.address.assign(bytes, bytes + 4);
      } else if (sa->sa_family == AF_INET6) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
        entry.address.assign(bytes, bytes + 16);
      } else {
        continue;
      }
      list.addresses.push_back(std::move(entry));
    }
  }
  return list;
}

std::string linkAddressHolding(const std::string& dottedIPv4) {
  in_addr wanted{};
  if (inet_pton(AF_INET, dottedIPv4.c_str(), &wanted) != 1) return "";
  ULONG rc = 0;
  std::vector<unsigned char> buffer = adapters(rc);
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa->sa_family != AF_INET || reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr != wanted.s_addr) {
        continue;
      }
      return a->PhysicalAddressLength == 6 ? formatLinkAddress(a->PhysicalAddress) : "";
    }
  }
  return "";
}

}  // namespace pub
