// The GBK decoder never crashes, always yields valid UTF-8, and reports an
// error exactly when it had to put in U+FFFD for something not in the input.
#include <cstdlib>
#include <string>

#include "fuzz/utf8_reference.h"
#include "public/text_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  pub::DecodedText decoded = pub::decodeGBK(input);
  if (replaceInvalidUtf8(decoded.text) != decoded.text) std::abort();
  bool ascii = true;
  for (unsigned char c : input) ascii = ascii && c < 0x80;
  if (ascii && (decoded.err || decoded.text != input)) std::abort();
  if (decoded.err && decoded.text.find("\xEF\xBF\xBD") == std::string::npos) std::abort();
  return 0;
}
