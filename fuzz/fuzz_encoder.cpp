// The wire encoder, checked by reading its output back rather than by
// writing it again: the output is valid JSON; an independent reader of
// JSON string escapes written here gives back the input with each invalid
// UTF-8 byte replaced by U+FFFD; no byte below 0x20, no '<', '>' or '&' and
// no U+2028 or U+2029 appears raw; and no escape is spent where none is
// needed, with the five short forms used for their characters and lower-case
// hex everywhere else.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/utf8_reference.h"
#include "public/json_string.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is not what the encoder writes
}

void appendUtf8(unsigned long cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Which code points may be written as \uXXXX: those that must not appear
// raw, and the replacement character an invalid byte becomes.
bool mayBeUnicodeEscaped(unsigned long cp) {
  bool shortForm = cp == 0x08 || cp == 0x0C || cp == 0x0A || cp == 0x0D || cp == 0x09;
  return (cp < 0x20 && !shortForm) || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029 ||
         cp == 0xFFFD;
}

// Reads one JSON string literal as the encoder writes it; false when it
// breaks a rule above.
bool readBack(const std::string& wire, std::string& out) {
  if (wire.size() < 2 || wire.front() != '"' || wire.back() != '"') return false;
  for (size_t i = 1; i + 1 < wire.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(wire[i]);
    if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == '"') return false;
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (++i + 1 >= wire.size()) return false;
    switch (wire[i]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        if (i + 4 >= wire.size()) return false;
        unsigned long cp = 0;
        for (int k = 1; k <= 4; ++k) {
          int v = hexValue(wire[i + k]);
          if (v < 0) return false;
          cp = cp * 16 + static_cast<unsigned long>(v);
        }
        if (!mayBeUnicodeEscaped(cp)) return false;
        appendUtf8(cp, out);
        i += 4;
        break;
      }
      default:
        return false;  // '/' and every other escape are never written
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string wire = pub::encodeJsonString(input);
  nlohmann::json decoded = nlohmann::json::parse(wire, nullptr, false);
  if (decoded.is_discarded() || !decoded.is_string()) std::abort();
  std::string read;
  if (!readBack(wire, read)) std::abort();
  if (read != replaceInvalidUtf8(input)) std::abort();
  if (decoded.get<std::string>() != read) std::abort();
  if (wire.find("\xE2\x80\xA8") != std::string::npos || wire.find("\xE2\x80\xA9") != std::string::npos) std::abort();
  return 0;
}
