#include "public/interfaces.h"

#include <cstdio>

namespace pub {

std::string formatLinkAddress(const uint8_t* b) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

}  // namespace pub
