// The wire encoder: the output is valid JSON whose value is the input with
// each invalid UTF-8 byte replaced by U+FFFD; every byte below 0x20 is
// escaped (DEL needs no escape); and for ASCII input the output is exactly
// what a reference encoder written here makes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/utf8_reference.h"
#include "public/json.h"

namespace {

std::string referenceAscii(const std::string& in) {
  std::string out = "\"";
  for (unsigned char c : in) {
    char buffer[8];
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string wire = pub::encodeJsonString(input);
  pub::Json decoded = pub::Json::parse(wire, nullptr, false);
  if (decoded.is_discarded() || !decoded.is_string()) std::abort();
  if (decoded.get<std::string>() != replaceInvalidUtf8(input)) std::abort();
  for (char c : wire) {
    if (c == '<' || c == '>' || c == '&' || static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  if (wire.find("\xE2\x80\xA8") != std::string::npos || wire.find("\xE2\x80\xA9") != std::string::npos) std::abort();
  bool ascii = true;
  for (unsigned char c : input) ascii = ascii && c < 0x80;
  if (ascii && wire != referenceAscii(input)) std::abort();
  return 0;
}
