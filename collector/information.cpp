/*
 * Checks the user's options, finds the machine's IPv4 addresses and looks up a hardware address
 * for each, keeping the results in one information record. GetIP must run before GetMACAddress,
 * which walks the ips it filled. Off Windows, addresses come from the interface listing, filtered
 * by region, and hardware addresses from an arp pipeline. The listing is kept in the Run, so the
 * fallback for an arp answer that is no hardware address can search it again.
 */
#include "collector/information.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "public/console.h"
#include "public/interfaces.h"
#include "public/log.h"
#include "public/process.h"
#include "public/text.h"
#include "public/url.h"
#include "public/user.h"
#include "public/win.h"

namespace collector {

namespace {

// The machine's interfaces, listed once per run.
const pub::InterfaceList& interfaces(pub::Run& run) {
  if (!run.interfaces) run.interfaces = pub::listInterfaceAddresses();
  return *run.interfaces;
}

std::string dottedText(const std::array<uint8_t, 4>& v4) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", v4[0], v4[1], v4[2], v4[3]);
  return text;
}

std::string arpCommand(const std::string& ip) { return "arp " + ip + " | awk '{print $4}'"; }

// The hardware address of ip on a non-Windows machine: the pipeline is
// logged and run like any command, its records written by the command
// runner.
pub::TextResult hardwareAddressFromArp(pub::Run& run, const std::string& ip, const pub::ChildLimit& limit) {
  // The address is pasted into a shell command, so anything but a dotted IPv4 ends here with an
  // empty result and no command run.
  if (!pub::isDottedIPv4(ip)) return {};
  pub::TextResult pipeline = pub::Execcmd_output(pub::ShellCommand{arpCommand(ip)}, limit);
  if (pipeline.err) return pipeline;
  std::string answer = pub::trimSpace(pipeline.text);
  if (isHardwareAddress(answer)) return {answer, {}};
  // Linux never lists the machine's own addresses in its neighbour table,
  // so arp answers "no entry" for them: take the interface's own address.
  return {pub::linkAddressHolding(interfaces(run), ip), {}};
}

}  // namespace

bool information::Check(pub::Deadline until) const {
  if (Region.empty()) {
    pub::console::writeOut("地区信息未输入\n具体参数 --region=宁波\n有效值:宁波、郑州\n", until);
    return false;
  }
  if (Name.empty()) {
    pub::console::writeOut("姓名未输入\n具体参数 --name=xxx\n", until);
    return false;
  }
  return true;
}

void information::GetIP(pub::Run& run) {
  ips = pub::Windows() ? pub::GetMultiIPFromNslookup(run.childLimit()) : getIPFromInterface(run);
  ipString();
}

std::string retainedAddress(const std::vector<unsigned char>& address, bool hasNetmask, const std::string& region) {
  if (!hasNetmask || region != "宁波") return "";
  std::array<uint8_t, 4> v4;
  if (!pub::heldIPv4(address, v4) || v4[0] == 127) return "";
  std::string dotted = dottedText(v4);
  return dotted.find("192.168.0.") != std::string::npos ? dotted : "";
}

namespace {

std::string hexBytes(const std::string& text) {
  std::string out;
  char hex[4];
  // Unsigned, so that bytes from 0x80 up print as two digits without sign extension: 宁 in UTF-8
  // gives "e5 ae 81".
  for (unsigned char c : text) {
    std::snprintf(hex, sizeof hex, out.empty() ? "%02x" : " %02x", c);
    out += hex;
  }
  return out;
}

}  // namespace

std::string whyNoAddress(const std::string& region, const pub::InterfaceList& list) {
  std::string given = "the region given is \"" + region + "\" (bytes " + hexBytes(region) + ")";
  if (region != "宁波") {
    return "no address kept: only the region 宁波 (bytes " + hexBytes("宁波") + ") keeps addresses, and " + given;
  }
  std::string held;
  for (const pub::InterfaceAddress& entry : list.addresses) {
    std::array<uint8_t, 4> v4;
    // Wider than the retaining rule: loopback addresses and those without a netmask are listed
    // too.
    if (pub::heldIPv4(entry.address, v4)) held += (held.empty() ? "" : ", ") + dottedText(v4);
  }
  return "no address kept: " + given + ", which keeps only 192.168.0.x addresses; the interfaces hold " +
         (held.empty() ? std::string("no IPv4 address") : held);
}

std::vector<std::string> information::getIPFromInterface(pub::Run& run) const {
  // The hardware-address lookups reuse this listing.
  run.interfaces = pub::listInterfaceAddresses();
  const pub::InterfaceList& list = *run.interfaces;
  if (list.err) {
    pub::console::writeOut(list.err.text() + "\n", run.deadline);
    return {};
  }
  std::vector<std::string> retained;
  for (const pub::InterfaceAddress& entry : list.addresses) {
    std::string dotted = retainedAddress(entry.address, entry.hasNetmask, Region);
    if (!dotted.empty()) retained.push_back(dotted);
  }
  if (retained.empty() && run.trace.on()) run.trace(whyNoAddress(Region, list));
  return retained;
}

std::string information::ipString() {
  IP.clear();
  for (const std::string& ip : ips) IP += ip + ",";
  // Drops the last comma; the test matters because pop_back on an empty string is undefined.
  if (!IP.empty()) IP.pop_back();
  return IP;
}

void information::GetMACAddress(pub::Run& run) {
  // Each query has its own child limit, and the run's bounds them all.
  // After one has timed out the rest are not started: each leaves one
  // record saying so.
  pub::ChildLimit limit = run.childLimit();
  for (const std::string& ip : ips) {
    pub::console::writeOut(ip + "\n", run.deadline);
    pub::TextResult mac = pub::Windows() ? pub::GetMacaddressFromIP(ip, limit) : hardwareAddressFromArp(run, ip, limit);
    limit.afterTimeOut = limit.afterTimeOut || mac.timedOut;
    // Pushed even when empty, so each entry keeps the position of its address in ips.
    macaddresses.push_back(mac.text);
  }
  macString(run.deadline);
}

void information::macString(pub::Deadline until) const {
  std::string line = "[";
  for (size_t i = 0; i < macaddresses.size(); ++i) {
    // An empty entry still gets its separator: a missing first address prints as "[
    // 00:11:22:33:44:55]".
    if (i > 0) line += ' ';
    line += macaddresses[i];
  }
  pub::console::writeOut(line + "]\n", until);
}

bool isHardwareAddress(const std::string& text) {
  // Six groups and five separators take 11 characters with one digit each, 17 with two.
  if (text.size() < 11 || text.size() > 17) return false;
  char separator = 0;
  int groups = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t digits = 0;
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
      ++digits;
      ++i;
    }
    if (digits < 1 || digits > 2) return false;
    ++groups;
    if (i == text.size()) break;
    if (text[i] != ':' && text[i] != '-') return false;
    // The first separator fixes the one the rest must use, so "00:11-22" fails at the hyphen.
    if (separator == 0) separator = text[i];
    if (text[i] != separator) return false;
    ++i;
    if (i == text.size()) return false;
  }
  // Length alone does not settle the count: "00:11:22:33:44" has 14 characters but five groups.
  return groups == 6;
}

}  // namespace collector
