#pragma once

#include <string>
#include <string_view>

#include "public/error.h"

namespace pub {

struct DecodedText {
  std::string text;  // UTF-8; each invalid sequence is U+FFFD
  Error err;         // set when any sequence was invalid
};

// GBK (code page 936) to UTF-8, with the platform's decoder.
DecodedText decodeGBK(std::string_view bytes);
// Text a console program wrote in the console's OEM code page (936 on a
// Chinese Windows) to UTF-8; elsewhere there is no such code page and the
// bytes are taken as they are.
DecodedText decodeOem(std::string_view bytes);

}  // namespace pub
