/*
 * Decodes GBK to UTF-8 with iconv, going on after each invalid byte with U+FFFD in its place and
 * the count in the error; OEM text passes through unchanged.
 */
#include <iconv.h>

#include <cerrno>
#include <memory>

#include "public/text_decode.h"

namespace pub {

namespace {

struct IconvClose {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

}  // namespace

DecodedText decodeGBK(std::string_view bytes) {
  DecodedText result;
  iconv_t cd = iconv_open("UTF-8", "CP936");
  // iconv implementations differ in the names they know, so a second one is tried.
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    result.err = Error("GBK decoder unavailable");
    return result;
  }
  std::unique_ptr<void, IconvClose> guard(cd);
  std::string input(bytes);
  char* in = input.data();
  size_t inLeft = input.size();
  size_t invalid = 0;
  char buffer[4096];
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    // Taken before rc is looked at: a call that fails has still converted what came before the
    // failure.
    result.text.append(buffer, static_cast<size_t>(out - buffer));
    if (rc != static_cast<size_t>(-1)) break;
    // Only the buffer was full; `in` and `inLeft` have moved on, so the next call continues there.
    if (errno == E2BIG) continue;
    // EILSEQ: an invalid sequence; EINVAL: one cut short at the end.
    ++invalid;
    result.text += "\xEF\xBF\xBD";
    // One byte is skipped, so the loop ends even on input that is invalid throughout.
    ++in;
    --inLeft;
  }
  if (invalid > 0) {
    result.err = Error("GBK decode: " + std::to_string(invalid) + " invalid byte sequence(s) replaced by U+FFFD");
  }
  return result;
}

DecodedText decodeOem(std::string_view bytes) { return {std::string(bytes), {}}; }

}  // namespace pub
