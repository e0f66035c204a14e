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

}  // namespace pub
