#include <cstring>

#include "public/error.h"

namespace pub {

namespace {

// GNU strerror_r returns the text, which may be a static string instead of
// the buffer; the XSI one (macOS, musl) returns 0 and fills the buffer.
[[maybe_unused]] std::string errorText(const char* result, const char*, int) { return result; }
[[maybe_unused]] std::string errorText(int result, const char* buffer, int code) {
  return result == 0 ? buffer : "error " + std::to_string(code);
}

}  // namespace

std::string osErrorText(int code) {
  char buffer[256] = {};
  return errorText(strerror_r(code, buffer, sizeof buffer), buffer, code);
}

}  // namespace pub
