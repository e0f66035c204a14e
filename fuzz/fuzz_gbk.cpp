// The GBK decoder against glibc's iconv used directly, one character at a
// time: ASCII as it is, else the two-byte (or, for 0x80, one-byte) code
// page 936 character iconv knows, else U+FFFD for one byte. The texts agree,
// the result is valid UTF-8, and an error is reported exactly when a byte
// was replaced.
#include <iconv.h>

#include <cstdlib>
#include <string>

#include "fuzz/utf8_reference.h"
#include "public/text_decode.h"

namespace {

iconv_t codePage936() {
  static iconv_t cd = [] {
    iconv_t c = iconv_open("UTF-8", "CP936");
    return c == reinterpret_cast<iconv_t>(-1) ? iconv_open("UTF-8", "GBK") : c;
  }();
  return cd;
}

// The UTF-8 of exactly these bytes as one character, or "".
std::string oneCharacter(const std::string& bytes) {
  iconv(codePage936(), nullptr, nullptr, nullptr, nullptr);
  std::string input = bytes;
  char* in = input.data();
  size_t inLeft = input.size();
  char out[16];
  char* o = out;
  size_t outLeft = sizeof out;
  if (iconv(codePage936(), &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return "";
  return std::string(out, static_cast<size_t>(o - out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string expected;
  bool replaced = false;
  for (size_t i = 0; i < input.size();) {
    unsigned char b = static_cast<unsigned char>(input[i]);
    std::string one = b < 0x80 ? input.substr(i, 1) : oneCharacter(input.substr(i, 1));
    if (!one.empty()) {
      expected += one;
      i += 1;
      continue;
    }
    std::string two = i + 1 < input.size() ? oneCharacter(input.substr(i, 2)) : "";
    if (!two.empty()) {
      expected += two;
      i += 2;
      continue;
    }
    expected += "\xEF\xBF\xBD";
    replaced = true;
    i += 1;
  }
  pub::DecodedText decoded = pub::decodeGBK(input);
  if (decoded.text != expected || static_cast<bool>(decoded.err) != replaced) std::abort();
  if (replaceInvalidUtf8(decoded.text) != decoded.text) std::abort();
  return 0;
}
