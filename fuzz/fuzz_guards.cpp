// The checks that let outside text into a PowerShell expression: whatever
// they accept holds nothing PowerShell would read as code, and an accepted
// address is one the C library reads and writes back the same.
#include <arpa/inet.h>

#include <cstdlib>
#include <string>

#include "public/url.h"
#include "public/win.h"

namespace {

bool harmless(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80 || c < 0x20) return false;
    for (char bad : std::string(" '\";$`()|&{}@#")) {
      if (c == static_cast<unsigned char>(bad)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (pub::isLogonServerName(text) && !harmless(text)) std::abort();
  if (pub::isDottedIPv4(text)) {
    if (!harmless(text)) std::abort();
    in_addr address{};
    char back[INET_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) std::abort();
    if (!inet_ntop(AF_INET, &address, back, sizeof back) || text != back) std::abort();
  }
  return 0;
}
