/*
 * Decodes GBK and OEM text by way of UTF-16: decodeCodePage converts one character at a time,
 * counts the invalid ones and turns the whole into UTF-8 at the end.
 */
#include "public/text_decode.h"
#include "public/wide_win32.h"

namespace pub {

namespace {

DecodedText decodeCodePage(std::string_view bytes, UINT codePage, const char* name) {
  DecodedText result;
  std::wstring wide;
  size_t invalid = 0;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      wide += static_cast<wchar_t>(c);
      ++i;
      continue;
    }
    // One character at a time, so that an invalid one becomes U+FFFD and
    // the rest still decodes.
    size_t length = IsDBCSLeadByteEx(codePage, c) && i + 1 < bytes.size() ? 2 : 1;
    wchar_t out[2];
    // With MB_ERR_INVALID_CHARS the call fails on an invalid character instead of putting a
    // substitute in silently, which is what makes the count possible.
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data() + i, static_cast<int>(length), out, 2);
    if (n <= 0) {
      wide += L'\xFFFD';
      ++invalid;
      // Only one byte is passed, even when two were tried, so the second is read again as a
      // character of its own.
      ++i;
      continue;
    }
    wide.append(out, static_cast<size_t>(n));
    i += length;
  }
  result.text = narrow(wide);
  if (invalid > 0) {
    result.err = Error(std::string(name) + " decode: " + std::to_string(invalid) +
                       " invalid byte sequence(s) replaced by U+FFFD");
  }
  return result;
}

}  // namespace

DecodedText decodeGBK(std::string_view bytes) { return decodeCodePage(bytes, 936, "GBK"); }

DecodedText decodeOem(std::string_view bytes) { return decodeCodePage(bytes, GetOEMCP(), "OEM code page"); }

}  // namespace pub
