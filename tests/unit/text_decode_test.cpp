/*
 * Feeds raw GBK bytes to pub::decodeGBK and checks both results, the UTF-8 text and the error.
 */
#include "public/text_decode.h"

#include <gtest/gtest.h>

namespace {

TEST(GbkDecoder, DecodesChineseText) {
  // "CN=张三,OU=技术部" in GBK.
  pub::DecodedText decoded = pub::decodeGBK("CN=\xD5\xC5\xC8\xFD,OU=\xBC\xBC\xCA\xF5\xB2\xBF");
  EXPECT_EQ(decoded.err, pub::Error());
  EXPECT_EQ(decoded.text, "CN=张三,OU=技术部");
}

TEST(GbkDecoder, ReplacesInvalidSequencesAndGoesOn) {
  // The literals are split because a hex escape swallows following hex digits: "\xFFb" would be
  // one escape.
  pub::DecodedText decoded = pub::decodeGBK(
      "a\xFF"
      "b\xD5\xC5"
      "c\xD5");
  EXPECT_TRUE(decoded.err);
  EXPECT_EQ(decoded.text,
            "a\xEF\xBF\xBD"
            "b张c\xEF\xBF\xBD");
}

TEST(GbkDecoder, EmptyInput) {
  pub::DecodedText decoded = pub::decodeGBK("");
  EXPECT_EQ(decoded.err, pub::Error());
  EXPECT_EQ(decoded.text, "");
}

}  // namespace
