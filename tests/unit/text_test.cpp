#include "public/text.h"

#include <gtest/gtest.h>

namespace {

TEST(PowerShellText, ByteOrderMarksAndUtf16AreReadAsUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "192.168.0.15\r\n", "192.168.0.15\r\n"},
      {"UTF-8 mark",
       "\xEF\xBB\xBF"
       "192.168.0.15\r\n",
       "192.168.0.15\r\n"},
      {"UTF-16LE with its mark",
       std::string("\xFF\xFE"
                   "1\0.\0"
                   "2\0\r\0\n\0",
                   12),
       "1.2\r\n"},
      {"UTF-16LE, Chinese and a pair", std::string("\xFF\xFE\x81\x5B\x3D\xD8\x00\xDE", 8), "宁\xF0\x9F\x98\x80"},
      {"UTF-16LE, a lone half and an odd byte",
       std::string("\xFF\xFE\x00\xD8"
                   "A",
                   5),
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a mark alone", "\xEF\xBB\xBF", ""},
      {"a mark further in is kept", "x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pub::textFromPowerShell(c.bytes), c.text);
  }
}

TEST(TraceText, EveryControlCharacterIsEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const Case& c : {Case{"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
                        Case{std::string("a\0b\rc\n\x7f", 7), "a\\x00b\\x0dc\\x0a\\x7f"},
                        Case{"\xC2\x9B"
                             "31m",
                             "\\xc2\\x9b31m"},
                        Case{"宁波 é ok", "宁波 é ok"}}) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(pub::escapeControls(c.text), c.shown);
  }
}

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
  const std::string text = "ab宁波";  // 2 + 3 + 3 bytes
  struct Case {
    size_t size, prefix;
  };
  for (Case c : {Case{0, 0}, Case{2, 2}, Case{3, 2}, Case{4, 2}, Case{5, 5}, Case{7, 5}, Case{8, 8}, Case{99, 8}}) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(pub::utf8Prefix(text, c.size), c.prefix);
  }
}

}  // namespace
