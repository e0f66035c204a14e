#pragma once

#include <string>
#include <vector>

#include "public/run.h"

namespace collector {

// The tool's record of the user's options and the discovered addresses.
struct information {
  std::vector<std::string> ips;
  std::string IP;
  std::vector<std::string> macaddresses;
  std::string Macaddress;
  std::string Dept;
  std::string Name;
  std::string Region;

  // Region and name must be given; prints what is missing, by `until`.
  bool Check(pub::Deadline until = pub::NoDeadline) const;

  void GetIP(pub::Run& run);
  // Lists the interfaces into the run, for the hardware addresses too.
  std::vector<std::string> getIPFromInterface(pub::Run& run) const;
  std::string ipString();
  void GetMACAddress(pub::Run& run);
  void macString(pub::Deadline until = pub::NoDeadline) const;
};

// Six groups of one or two hex digits, all separated by ':' or all by '-'.
bool isHardwareAddress(const std::string& text);

// The interface-listing rule: a masked, non-loopback IPv4 address (or its
// IPv4-mapped form) in 192.168.0.x, and only for the region 宁波. Gives the
// dotted text, or "" when the address is not kept.
std::string retainedAddress(const std::vector<unsigned char>& address, bool hasNetmask, const std::string& region);
// The trace's line when discovery off Windows kept no address: the region
// and its bytes (a GBK 宁波 from a GBK terminal is not the UTF-8 one), and
// the range or the addresses the interfaces hold.
std::string whyNoAddress(const std::string& region, const pub::InterfaceList& list);

}  // namespace collector
