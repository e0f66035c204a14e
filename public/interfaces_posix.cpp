#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef __linux__
#include <netpacket/packet.h>
#else
#include <net/if_dl.h>
#endif

#include "public/interfaces.h"

namespace pub {

namespace {

struct IfaddrsFree {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The hardware address bytes of an AF_PACKET (Linux) or AF_LINK (BSD) entry.
std::vector<uint8_t> linkBytes(const sockaddr* sa) {
#ifdef __linux__
  if (sa->sa_family != AF_PACKET) return {};
  const auto* ll = reinterpret_cast<const sockaddr_ll*>(sa);
  return {ll->sll_addr, ll->sll_addr + ll->sll_halen};
#else
  if (sa->sa_family != AF_LINK) return {};
  const auto* dl = reinterpret_cast<const sockaddr_dl*>(sa);
  const auto* bytes = reinterpret_cast<const uint8_t*>(LLADDR(dl));
  return {bytes, bytes + dl->sdl_alen};
#endif
}

}  // namespace

InterfaceList listInterfaceAddresses() {
  InterfaceList list;
  ifaddrs* found = nullptr;
  if (getifaddrs(&found) != 0) {
    list.err = Error("route ip+net: " + osErrorText(errno));
    return list;
  }
  std::unique_ptr<ifaddrs, IfaddrsFree> guard(found);
  for (ifaddrs* ifa = found; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr) continue;
    InterfaceAddress entry;
    entry.interfaceName = ifa->ifa_name ? ifa->ifa_name : "";
    entry.hasNetmask = ifa->ifa_netmask != nullptr;
    if (ifa->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
      const auto* bytes = reinterpret_cast<const uint8_t*>(&in->sin_addr);
      entry.address.assign(bytes, bytes + 4);
    } else if (ifa->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(ifa->ifa_addr);
      const auto* bytes = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
      entry.address.assign(bytes, bytes + 16);
    } else {
      continue;
    }
    list.addresses.push_back(std::move(entry));
  }
  return list;
}

std::string linkAddressHolding(const std::string& dottedIPv4) {
  in_addr wanted{};
  if (inet_pton(AF_INET, dottedIPv4.c_str(), &wanted) != 1) return "";
  ifaddrs* found = nullptr;
  if (getifaddrs(&found) != 0) return "";
  std::unique_ptr<ifaddrs, IfaddrsFree> guard(found);
  const char* holder = nullptr;
  for (ifaddrs* ifa = found; ifa && !holder; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr == wanted.s_addr) holder = ifa->ifa_name;
  }
  for (ifaddrs* ifa = found; ifa && holder; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr || !ifa->ifa_name || std::strcmp(ifa->ifa_name, holder) != 0) continue;
    std::vector<uint8_t> bytes = linkBytes(ifa->ifa_addr);
    if (bytes.size() == 6) return formatLinkAddress(bytes.data());
  }
  return "";
}

}  // namespace pub
