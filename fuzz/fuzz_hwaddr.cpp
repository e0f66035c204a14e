// The hardware-address check of an arp answer agrees with a regular
// expression of the same rule.
#include <cstdlib>
#include <regex>
#include <string>

#include "collector/information.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::regex rule("[0-9A-Fa-f]{1,2}([:-])[0-9A-Fa-f]{1,2}(\\1[0-9A-Fa-f]{1,2}){4}");
  if (size > 64) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (collector::isHardwareAddress(text) != std::regex_match(text, rule)) std::abort();
  return 0;
}
