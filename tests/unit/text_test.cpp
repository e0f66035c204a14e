/*
 * Pins down the text helpers for PowerShell output, trace lines and UTF-8. The inputs are written
 * as raw bytes, so the tables show exactly which sequences are converted, replaced, escaped or
 * cut.
 */
#include "public/text.h"

#include <gtest/gtest.h>

#include "public/trace.h"

namespace {

TEST(PowerShellText, ByteOrderMarksAndUtf16AreReadAsUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // Strings with embedded NULs need an explicit length, or they would end at the first one. In the
  // pair case, 81 5B is U+5B81 and D83D DE00 combine to U+1F600. In the case after it, the lone
  // D800 and the odd last byte each give one U+FFFD.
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
  // C2 9B is U+009B, a control character beyond ASCII, so both of its bytes are escaped while the
  // other multi-byte characters pass unchanged.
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

TEST(TraceText, ALineIsCutAfterAFewThousandBytes) {
  EXPECT_EQ(pub::traceLine("alert sent"), "asset-collector: alert sent\n");
  // A refused alert's errmsg can be a mebibyte.
  std::string line = pub::traceLine("alert refused: errcode 1: " + std::string(1 << 20, 'e'));
  // The extra 64 bytes leave room for the prefix, the note about the cut and the newline.
  EXPECT_LE(line.size(), pub::MaxTraceLine + 64);
  // 26 is the length of "alert refused: errcode 1: ", so the count covers the whole message but
  // not the prefix.
  EXPECT_TRUE(line.ends_with("…(" + std::to_string(26 + (1 << 20) - pub::MaxTraceLine) + " bytes cut)\n"))
      << line.substr(line.size() - 40);
  // Cut on a character boundary, after the escapes are made.
  std::string chinese;
  for (int i = 0; i < 3000; ++i) chinese += "宁";
  std::string cut = pub::traceLine(chinese);
  // 17 is the length of "asset-collector: ". Each character here takes 3 bytes, so a remainder
  // would mean one was split.
  std::string kept = cut.substr(17, cut.find("…(") - 17);
  EXPECT_EQ(kept.size() % 3, 0u);
  EXPECT_TRUE(pub::isValidUtf8(cut));
}

TEST(Utf8Text, ValidityAndSequenceLengths) {
  EXPECT_TRUE(pub::isValidUtf8("plain 宁波 \xF0\x9F\x98\x80"));
  EXPECT_TRUE(pub::isValidUtf8(""));
  // In order: a lead byte without its continuation, an overlong slash, a surrogate, a value above
  // U+10FFFF, a stray continuation byte and a truncated character.
  for (const char* bad : {"\xC3\xFB\xB3\xC6", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE5\xAE"}) {
    EXPECT_FALSE(pub::isValidUtf8(bad)) << bad;
  }
  EXPECT_EQ(pub::utf8SequenceLength("宁"), 3u);
  // Zero covers ASCII as well as empty input; only multi-byte sequences report a length.
  EXPECT_EQ(pub::utf8SequenceLength("a"), 0u);
  EXPECT_EQ(pub::utf8SequenceLength(""), 0u);
}

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
  const std::string text = "ab宁波";  // 2 + 3 + 3 bytes
  struct Case {
    size_t size, prefix;
  };
  // Sizes 3 and 4 fall inside the first Chinese character and back up to 2; 99 is clamped to the 8
  // bytes there are.
  for (Case c : {Case{0, 0}, Case{2, 2}, Case{3, 2}, Case{4, 2}, Case{5, 5}, Case{7, 5}, Case{8, 8}, Case{99, 8}}) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(pub::utf8Prefix(text, c.size), c.prefix);
  }
}

}  // namespace
