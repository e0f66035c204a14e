// The wire encoder always writes valid JSON, and decoding it gives the input
// with each invalid UTF-8 byte replaced by U+FFFD.
#include <cstdlib>
#include <string>

#include "fuzz/utf8_reference.h"
#include "public/json.h"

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
  return 0;
}
