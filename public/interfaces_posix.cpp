/*
 * Copies the system's getifaddrs list into an InterfaceList in one pass. IPv4 and IPv6 entries go
 * to addresses, entries with link-layer bytes go to links, and other entries are dropped. The
 * bytes are copied out, so the result stays valid after the system's list is freed on return. When
 * the listing fails, both vectors stay empty and err is set.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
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
  // LLADDR steps over the interface name, which sockaddr_dl stores just ahead of the address.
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
    // An interface may be listed without an address; reading its family would dereference null.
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
      LinkAddress link;
      link.bytes = linkBytes(ifa->ifa_addr);
      link.interfaceName = entry.interfaceName;
      if (!link.bytes.empty()) list.links.push_back(std::move(link));
      continue;
    }
    list.addresses.push_back(std::move(entry));
  }
  return list;
}

}  // namespace pub
