#include "public/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "public/log.h"
#include "public/wxstruct.h"
#include "tests/support/test_support.h"

namespace {

struct EscapeCase {
  const char* what;
  std::string input;
  std::string wire;
};

TEST(JsonEncoder, EscapesStringsInTheWireForm) {
  const EscapeCase cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls in lower-case hex", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"html-sensitive characters", "<a>&b", R"("\u003ca\u003e\u0026b")"},
      {"line and paragraph separators", "x\xE2\x80\xA8y\xE2\x80\xA9", R"("x\u2028y\u2029")"},
      {"Chinese as raw UTF-8", "宁波", "\"宁波\""},
      {"four-byte character", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"delete stays raw", "\x7f", "\"\x7f\""},
      {"one invalid byte", "a\xFFz", R"("a\ufffdz")"},
      {"truncated sequence, each byte", "\xE5\xAE", R"("\ufffd\ufffd")"},
      {"overlong encoding", "\xC0\xAF", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"lone continuation byte", "\x80宁", "\"\\ufffd宁\""},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pub::encodeJsonString(c.input), c.wire);
  }
}

TEST(JsonEncoder, WritesALogRecordCompactInDeclarationOrder) {
  // The values are filled by position, so this list depends on the order in which the fields are
  // declared.
  pub::logs record{"2026-12-20 14:03:09 Sunday",         "win.cpp:61:execcmd_base", "2.2.2", "NBPC0042", "info", "CMD",
                   "arp 192.168.0.15 | awk '{print $4}'"};
  std::string wire;
  // The result is an error object, so false means success.
  ASSERT_FALSE(pub::encodeRecord(record, wire));
  EXPECT_EQ(wire,
            R"({"_Time":"2026-12-20 14:03:09 Sunday","_Hook":"win.cpp:61:execcmd_base","_Version":"2.2.2",)"
            R"("_Host":"NBPC0042","Level":"info","MsgType":"CMD","Message":"arp 192.168.0.15 | awk '{print $4}'"})");
}

TEST(JsonEncoder, WritesATextMessageRequestInItsFieldOrder) {
  // Init sets the fixed fields, such as the message type and the agent id; the receiver and the
  // content are filled in afterwards.
  pub::WxSendMsgText message;
  message.Init(1000014);
  message.Touser = "admin";
  message.Text.Content = "主机名:PC\n错误:<x>";
  EXPECT_EQ(pub::ReParseJson(message),
            R"({"touser":"admin","toparty":"","totag":"","msgtype":"text","agentid":1000014,)"
            R"("text":{"content":"主机名:PC\n错误:\u003cx\u003e"},"safe":0,"enable_id_trans":0,)"
            R"("enable_duplicate_check":0,"duplicate_check_interval":1800})");
}

// An independent parser reads the output back. Escaping loses nothing except the invalid byte
// 0xFF, which returns as EF BF BD, the UTF-8 form of U+FFFD.
TEST(JsonEncoder, OutputDecodesToTheInputWithInvalidBytesReplaced) {
  std::string input = "ok \x01 <>& \xE2\x80\xA8 宁波 \xFF end";
  nlohmann::json decoded = nlohmann::json::parse(pub::encodeJsonString(input));
  EXPECT_EQ(decoded.get<std::string>(), "ok \x01 <>& \xE2\x80\xA8 宁波 \xEF\xBF\xBD end");
}

TEST(JsonDecoder, FillsKnownFieldsAndKeepsZeroValuesForMissingOnes) {
  testing_support::ContextGuard guard;
  pub::WxToken token;
  EXPECT_EQ(pub::ParseJson(R"({"errcode":0,"access_token":"abc","extra":[1,2]})", token), pub::Error());
  EXPECT_EQ(token.Errcode, 0);
  EXPECT_EQ(token.Access_token, "abc");
  EXPECT_EQ(token.Errmsg, "");
  EXPECT_EQ(token.Expires_in, 0);
}

TEST(JsonDecoder, AWrongTypeIsAnErrorButOtherFieldsStillDecode) {
  testing_support::ContextGuard guard;
  pub::WxSendMsgRec reply;
  // The string "7" is not converted to a number: ErrCode stays 0 and the error names the field,
  // yet errmsg is still read. A caller must therefore look at the error and not at ErrCode alone,
  // since 0 is also what a successful reply carries.
  pub::Error err = pub::ParseJson(R"({"errcode":"7","errmsg":"refused"})", reply);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("errcode"), std::string::npos);
  EXPECT_EQ(reply.ErrMsg, "refused");
  EXPECT_EQ(reply.ErrCode, 0);
}

// An array or a bare string is well-formed JSON but is refused too, since only an object can fill
// the struct. Errcode stays 0 in each case, so the returned error is the only sign of failure.
TEST(JsonDecoder, TextThatIsNotJsonIsAnError) {
  testing_support::ContextGuard guard;
  // Found by fuzzing: 1e999 made nlohmann throw out_of_range, which escaped.
  const char* bodies[] = {"", "<html>", "{\"errcode\":0", "[1]", "\"x\"", "9.9999e999", "{\"errcode\":1e999}"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    pub::WxToken token;
    EXPECT_TRUE(pub::ParseJson(body, token));
    EXPECT_EQ(token.Errcode, 0);
  }
}

TEST(JsonDecoder, DescriptionsNeverShowTheAccessToken) {
  pub::WxToken token{0, "ok", "TOKEN-f00dfeed", 7200};
  // The other fields are printed in order; only the token's place is taken by a fixed text, so
  // descriptions can go into logs.
  EXPECT_EQ(pub::describe(token), "{0 ok [hidden] 7200}");
}

}  // namespace
