// The WXWork replies: decoding any bytes never throws (and, under the
// address sanitizer, never reads past them); a reply written from a record
// decodes back to that record's values.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/utf8_reference.h"
#include "public/env.h"
#include "public/json.h"
#include "public/user.h"
#include "public/wxstruct.h"

// Runs once, before the first input, so that every input meets the same settings.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Decoding failures are logged; with no record sink installed they are
  // dropped, and nothing leaves the machine.
  pub::OS_Type = pub::OS_Type_Windows;
  pub::User_computername = pub::DomainServerNames[0];
  pub::User_logonserver = "\\\\" + pub::DomainServerNames[1];
  pub::ServerLogDaemon = "127.0.0.1:9";
  pub::WxworkApiBase = "https://127.0.0.1:1";
  // Standard output goes to /dev/null so that text printed per input does not flood the run;
  // libFuzzer reports on standard error, which stays. If the open fails, output is left as it was.
  int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider in(data, size);
  try {
    // The provider takes this flag from the last byte: odd decodes the raw bytes, even does the
    // round trip. Empty input gives false, so it round-trips empty texts and the lowest long long.
    if (in.ConsumeBool()) {
      std::string bytes = in.ConsumeRemainingBytesAsString();
      pub::WxToken token;
      pub::WxSendMsgRec rec;
      // The returned errors are ignored, since arbitrary bytes may rightly be refused; here only a
      // throw or a sanitizer report counts.
      pub::ParseJson(bytes, token);
      pub::ParseJson(bytes, rec);
      return 0;
    }
    // Texts are made valid UTF-8 first, because invalid bytes could not be expected back
    // unchanged. 64 input bytes can grow to 192, as each invalid byte becomes the three bytes of
    // U+FFFD.
    auto text = [&] { return replaceInvalidUtf8(in.ConsumeRandomLengthString(64)); };
    pub::WxToken token;
    token.Errcode = in.ConsumeIntegral<long long>();
    token.Errmsg = text();
    token.Access_token = text();
    token.Expires_in = in.ConsumeIntegral<long long>();
    std::string json = pub::JsonObjectWriter()
                           .field("errcode", token.Errcode)
                           .field("errmsg", token.Errmsg)
                           .field("access_token", token.Access_token)
                           .field("expires_in", token.Expires_in)
                           .text();
    pub::WxToken decoded;
    if (pub::ParseJson(json, decoded)) std::abort();
    if (decoded.Errcode != token.Errcode || decoded.Errmsg != token.Errmsg ||
        decoded.Access_token != token.Access_token || decoded.Expires_in != token.Expires_in) {
      std::abort();
    }
    pub::WxSendMsgRec rec;
    rec.ErrCode = in.ConsumeIntegral<long long>();
    rec.ErrMsg = text();
    rec.Invaliduser = text();
    rec.Invalidparty = text();
    rec.Invalidtag = text();
    std::string reply = pub::JsonObjectWriter()
                            .field("errcode", rec.ErrCode)
                            .field("errmsg", rec.ErrMsg)
                            .field("invaliduser", rec.Invaliduser)
                            .field("invalidparty", rec.Invalidparty)
                            .field("invalidtag", rec.Invalidtag)
                            .text();
    pub::WxSendMsgRec back;
    if (pub::ParseJson(reply, back)) std::abort();
    if (back.ErrCode != rec.ErrCode || back.ErrMsg != rec.ErrMsg || back.Invaliduser != rec.Invaliduser ||
        back.Invalidparty != rec.Invalidparty || back.Invalidtag != rec.Invalidtag) {
      std::abort();
    }
  } catch (...) {
    // The aborts above do not throw, so only an exception lands here, and it too ends as a crash.
    std::abort();
  }
  return 0;
}
