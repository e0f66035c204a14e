#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "public/env.h"
#include "public/log.h"
#include "public/run.h"
#include "public/send.h"
#include "public/user.h"
#include "public/wxmsg.h"
#include "public/wxstruct.h"
#include "tests/support/json.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ContextGuard;
using testing_support::UdpReceiver;

struct Request {
  std::string method;
  std::string path;
  std::string contentType;
  std::string body;
  std::string connection;  // the client's end of it
};

// Gathers six bits per character and emits a byte once eight are waiting; `bits` is the number
// waiting less eight. For "TWE=": T makes it -2, W makes it 4 and emits 1238 >> 4 = 77, 'M', E
// makes it 2 and emits 'a', and '=' stops the loop. Any other character outside the alphabet, a
// newline included, ends the decoding too.
std::string base64Decode(const std::string& in) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int value = 0, bits = -8;
  for (char c : in) {
    size_t at = alphabet.find(c);
    if (at == std::string::npos) break;
    value = (value << 6) + static_cast<int>(at);
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((value >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return out;
}

// The WXWork stand-in on loopback: the one the test run shares (ctest
// starts it once, as a fixture, and names its folder in
// COLLECTOR_TEST_WX_DIR), each user of it seeing only its own requests; or,
// run outside ctest or asked for, one of its own.
class WxServer {
 public:
  explicit WxServer(bool ofItsOwn = false) {
    const char* shared = ofItsOwn ? nullptr : std::getenv("COLLECTOR_TEST_WX_DIR");
    if (shared && *shared && std::filesystem::exists(std::filesystem::path(shared) / "port")) {
      dir_ = shared;
      static int instances = 0;
      tenant_ = "t" + std::to_string(::getpid()) + "-" + std::to_string(++instances);
    } else if (canStartOne()) {
      own_.emplace();
      dir_ = own_->path();
      process_ = std::make_unique<testing_support::BackgroundProcess>(
          std::vector<std::string>{COLLECTOR_TEST_PYTHON, TEST_SOURCE_DIR "/support/wx_server.py", dir_.string()});
      for (int i = 0; i < 300 && !std::filesystem::exists(dir_ / "port"); ++i) std::this_thread::sleep_for(50ms);
    }
    if (std::filesystem::exists(dir_ / "port")) port_ = testing_support::readFile(dir_ / "port");
  }
  bool ready() const { return !port_.empty(); }
  // A stand-in of its own is a Python process of this machine: the
  // Windows build under wine uses the run's shared one only.
  static bool canStartOne() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
  }
  std::string base(const std::string& mode) const {
    return "https://127.0.0.1:" + port_ + "/" + mode + (tenant_.empty() ? "" : "@" + tenant_);
  }
  std::string caFile() const { return (dir_ / "ca.pem").string(); }
  // The proxy and plain-HTTP recorders keep one log each: a test that reads
  // them uses a stand-in of its own.
  std::string proxyPort() const { return testing_support::readFile(dir_ / "proxy_port"); }
  std::string plainBase() const { return "http://127.0.0.1:" + testing_support::readFile(dir_ / "plain_port"); }
  std::string plainLog() const { return testing_support::readFile(dir_ / "plain.log"); }
  std::string takeProxyLog() {
    std::string log = testing_support::readFile(dir_ / "proxy.log");
    std::filesystem::resize_file(dir_ / "proxy.log", 0);
    return log;
  }
  std::vector<Request> takeRequests() {
    std::vector<Request> requests;
    std::filesystem::path file = dir_ / (tenant_.empty() ? "requests.jsonl" : "requests-" + tenant_ + ".jsonl");
    if (!std::filesystem::exists(file)) return requests;
    std::string log = testing_support::readFile(file);
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      testing_support::Json entry = testing_support::Json::parse(log.substr(start, end - start));
      requests.push_back({entry["method"], entry["path"], entry["content_type"], base64Decode(entry["body_b64"]),
                          entry.value("conn", "")});
    }
    std::filesystem::resize_file(file, 0);
    return requests;
  }

 private:
  // Declared before process_, so it is destroyed after it: the Python process has ended before its
  // folder is removed.
  std::optional<testing_support::TempDir> own_;
  std::filesystem::path dir_;
  std::string tenant_;
  std::unique_ptr<testing_support::BackgroundProcess> process_;
  std::string port_;
};

class WxAlerts : public testing::Test {
 protected:
  static void SetUpTestSuite() { server = new WxServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server->ready()) {
      if (WxServer::canStartOne() && std::system("command -v openssl >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs openssl to make certificates";
      }
      GTEST_FAIL() << "the HTTPS test server did not start (or, under wine, the run's shared one is missing)";
    }
    pub::OS_Type = pub::OS_Type_Linux;
    pub::User_computername = "NBPC0042";
    pub::ServerLogDaemon = receiver.endpoint();
    pub::WxworkApiBase = server->base("ok");
    pub::WxworkAdminUser = "admin";
    pub::WxworkCorid = "";
    pub::WxworkCorpSecret = "";
    change([&](pub::Settings& s) {
      s.caFile = server->caFile();
      s.httpConnectTimeoutSeconds = 2;
      s.httpTimeoutSeconds = 2;
      s.proxy = {};
    });
    server->takeRequests();
  }
  // A new run with its settings changed: the run's trust and limits are
  // fixed when it is made.
  void change(const std::function<void(pub::Settings&)>& edit) {
    // Edits a copy of the current settings, so successive changes add up. Restarting also drops
    // what the old run remembered, such as a service it could not reach.
    pub::Settings settings = guard.run().settings;
    edit(settings);
    guard.restart(settings);
  }
  // What one alert's exchanges share, as the run gives it.
  pub::ExchangeContext context() {
    // The deadline is counted from this call. sendText() takes one context for both token and
    // message, so the two share the limit; another call to context() starts a new one.
    return guard.run().exchange(pub::secondsFromNow(guard.run().settings.httpTimeoutSeconds));
  }
  pub::TokenResult requestToken() { return pub::GetWXWorkToken(context()); }
  pub::Error sendText(const std::string& id, const std::string& text) {
    return pub::SendWxworkTextToAUser(context(), id, text, guard.run().settings.wxworkAgentId).err;
  }
  static WxServer* server;
  ContextGuard guard;
  UdpReceiver receiver;
};

WxServer* WxAlerts::server = nullptr;

std::vector<std::string> methods(const std::vector<Request>& requests) {
  std::vector<std::string> out;
  for (const Request& r : requests) out.push_back(r.method + " " + r.path.substr(0, r.path.find('?')));
  return out;
}

TEST_F(WxAlerts, TheAlertsOfARunShareOneTokenAndOneConnection) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(guard.run().delivery.alert("alert " + std::to_string(i)).kind, pub::AlertOutcome::Kind::Sent);
  }
  std::vector<Request> requests = server->takeRequests();
  EXPECT_EQ(methods(requests),
            (std::vector<std::string>{"GET /ok/cgi-bin/gettoken", "POST /ok/cgi-bin/message/send",
                                      "POST /ok/cgi-bin/message/send", "POST /ok/cgi-bin/message/send"}));
  for (const Request& r : requests) EXPECT_EQ(r.connection, requests[0].connection) << r.path;
  // Every send carries the one token.
  for (size_t i = 1; i < requests.size(); ++i) EXPECT_TRUE(requests[i].path.ends_with("access_token=TOKEN-f00dfeed"));
  EXPECT_TRUE(receiver.drain().empty());
}

TEST_F(WxAlerts, AnExpiredOrInvalidTokenIsFetchedOnceMore) {
  struct Case {
    const char* mode;
    std::vector<pub::AlertOutcome::Kind> outcomes;  // of two alerts
    std::vector<std::string> requests;
  };
  const std::string get = "/cgi-bin/gettoken", post = "/cgi-bin/message/send";
  const Case cases[] = {
      // The second alert's kept token has expired: one more token, one more send.
      {"expiring",
       {pub::AlertOutcome::Kind::Sent, pub::AlertOutcome::Kind::Sent},
       {"GET " + get, "POST " + post, "POST " + post, "GET " + get, "POST " + post}},
      // A token fetched for the message itself is not fetched again.
      {"badtoken",
       {pub::AlertOutcome::Kind::Refused, pub::AlertOutcome::Kind::Refused},
       {"GET " + get, "POST " + post, "GET " + get, "POST " + post}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    pub::WxworkApiBase = server->base(c.mode);
    change([](pub::Settings&) {});
    std::vector<pub::AlertOutcome::Kind> outcomes;
    for (int i = 0; i < 2; ++i) outcomes.push_back(guard.run().delivery.alert("x").kind);
    EXPECT_EQ(outcomes, c.outcomes);
    std::vector<std::string> seen = methods(server->takeRequests());
    std::vector<std::string> expected;
    for (const std::string& r : c.requests) {
      expected.push_back(r.substr(0, r.find(' ') + 1) + "/" + c.mode + r.substr(r.find(' ') + 1));
    }
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(WxAlerts, EmptyCorpValuesStillMakeTheTokenRequest) {
  pub::TokenResult token = requestToken();
  EXPECT_EQ(token.err, pub::Error());
  EXPECT_EQ(token.token, "TOKEN-f00dfeed");
  std::vector<Request> requests = server->takeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/ok/cgi-bin/gettoken?corpid=&corpsecret=");
}

TEST_F(WxAlerts, QueryValuesArePercentEncoded) {
  pub::WxworkCorid = "ww0123abcd";
  pub::WxworkCorpSecret = "s3cr&t=x y";
  EXPECT_EQ(requestToken().err, pub::Error());
  std::vector<Request> requests = server->takeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/ok/cgi-bin/gettoken?corpid=ww0123abcd&corpsecret=s3cr%26t%3Dx%20y");
}

// Request 0 fetches the token and request 1 posts the message with that token in its query. The
// whole body is compared as text, so field order and escaping count: Chinese characters stay raw
// UTF-8, while the newline and <, & and > are escaped.
TEST_F(WxAlerts, SendsTheTextMessageByteForByte) {
  EXPECT_FALSE(sendText("zhangsan", "主机名:PC\n<&>"));
  std::vector<Request> requests = server->takeRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/ok/cgi-bin/message/send?access_token=TOKEN-f00dfeed");
  EXPECT_EQ(requests[1].contentType, "application/json; charset=utf-8");
  EXPECT_EQ(requests[1].body, R"({"touser":"zhangsan","toparty":"","totag":"","msgtype":"text","agentid":1000014,)"
                              R"("text":{"content":"主机名:PC\n\u003c\u0026\u003e"},"safe":0,"enable_id_trans":0,)"
                              R"("enable_duplicate_check":0,"duplicate_check_interval":1800})");
  EXPECT_TRUE(receiver.drain().empty());
}

TEST_F(WxAlerts, TheMessageNamesTheCompanysOwnApplication) {
  change([&](pub::Settings& s) { s.wxworkAgentId = 1000020; });
  EXPECT_FALSE(sendText("admin", "x"));
  std::vector<Request> requests = server->takeRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(testing_support::Json::parse(requests[1].body)["agentid"], 1000020);
}

// Port 99999 is above 65535, so the record cannot be sent and LOG() raises an alert instead. The
// requests are read straight after, so the alert has to finish before LOG() returns.
TEST_F(WxAlerts, ALostRecordsAlertGoesToTheAdministrator) {
  pub::WxworkAdminUser = "ops-lead";
  pub::ServerLogDaemon = "127.0.0.1:99999";
  pub::LOG("info", "CMD", "lost record");
  std::vector<Request> requests = server->takeRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(testing_support::Json::parse(requests[1].body)["touser"], "ops-lead");
}

// The text is compared whole: a refused send gives the service's message with no prefix, unlike a
// refused token, whose error also names the step and the errcode.
TEST_F(WxAlerts, ARefusedSendFailsWithExactlyTheErrmsg) {
  pub::WxworkApiBase = server->base("senderr");
  pub::Error err = sendText("admin", "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "user & party & tag all invalid");
}

TEST_F(WxAlerts, ATokenRefusalIsAnErrorAndARecord) {
  pub::WxworkApiBase = server->base("tokenerr");
  pub::Error err = sendText("admin", "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "gettoken errcode 40013: invalid corpid");
  EXPECT_EQ(server->takeRequests().size(), 1u);  // no send without a token
  std::vector<std::string> records = receiver.drain();
  ASSERT_EQ(records.size(), 1u);
  testing_support::Json record = testing_support::Json::parse(records[0]);
  EXPECT_EQ(record["Level"], "error");
  EXPECT_EQ(record["MsgType"], "");
  EXPECT_EQ(record["Message"], "gettoken errcode 40013: invalid corpid");
  // Only the file name at the start and the function name at the end are pinned; what stands
  // between them may change.
  EXPECT_TRUE(record["_Hook"].get<std::string>().starts_with("wxmsg.cpp:")) << record["_Hook"];
  EXPECT_TRUE(record["_Hook"].get<std::string>().ends_with(":GetWXWorkToken")) << record["_Hook"];
}

// The errcode decides, not the token: with errcode 0 the send goes ahead even with nothing after
// access_token=.
TEST_F(WxAlerts, AnEmptyTokenWithErrcodeZeroIsUsed) {
  pub::WxworkApiBase = server->base("emptytoken");
  EXPECT_FALSE(sendText("admin", "x"));
  std::vector<Request> requests = server->takeRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/emptytoken/cgi-bin/message/send?access_token=");
}

TEST_F(WxAlerts, RepliesThatAreNotJsonFailAndAreLogged) {
  struct Case {
    const char* mode;
    size_t requests;
  };
  // The first mode breaks the token reply, so one request is made; the second breaks the reply to
  // the message, so there are two. Each leaves exactly one record.
  for (Case c : {Case{"nonjson", 1}, Case{"sendnonjson", 2}}) {
    SCOPED_TRACE(c.mode);
    pub::WxworkApiBase = server->base(c.mode);
    pub::Error err = sendText("admin", "x");
    EXPECT_TRUE(err);
    EXPECT_EQ(server->takeRequests().size(), c.requests);
    std::vector<std::string> records = receiver.drain();
    ASSERT_EQ(records.size(), 1u);
    testing_support::Json record = testing_support::Json::parse(records[0]);
    EXPECT_EQ(record["MsgType"], "Parse Json Error");
    EXPECT_EQ(records[0].find("TOKEN-f00dfeed"), std::string::npos);
  }
}

TEST_F(WxAlerts, OnlyTheFieldsReliedOnMustHaveTheirTypes) {
  struct Case {
    const char* mode;
    bool fails;
    size_t requests, records;
  };
  // An odd expires_in or invaliduser is logged and the alert goes out; an
  // errcode that is not a number sinks it.
  for (Case c : {Case{"oddfield", false, 2, 2}, Case{"badcode", true, 1, 1}}) {
    SCOPED_TRACE(c.mode);
    pub::WxworkApiBase = server->base(c.mode);
    pub::Error err = sendText("admin", "x");
    // For oddfield both requests go out and leave two records; for badcode the token reply already
    // ends the alert, with one of each.
    EXPECT_EQ(static_cast<bool>(err), c.fails) << err.text();
    EXPECT_EQ(server->takeRequests().size(), c.requests);
    std::vector<std::string> records = receiver.drain();
    ASSERT_EQ(records.size(), c.records);
    for (const std::string& record : records)
      EXPECT_EQ(testing_support::Json::parse(record)["MsgType"], "Parse Json Error");
  }
}

// The 2 s limit is for the alert as a whole: the first answer comes at 1.5 s, and the second would
// come at 3 s and is cut off. A limit on each hop alone would let 1.5 s pass every time.
TEST_F(WxAlerts, OneLimitCoversTheWholeAlert) {
  // Every hop answers after 1.5 s; ten redirects would take 16 s.
  change([&](pub::Settings& s) { s.httpTimeoutSeconds = 2; });
  pub::WxworkApiBase = server->base("slowredirect");
  auto start = std::chrono::steady_clock::now();
  pub::Error err = sendText("admin", "x");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(err);
  EXPECT_LE(server->takeRequests().size(), 2u);
  EXPECT_LT(took, 10s);
}

TEST_F(WxAlerts, NothingGoesOutOverPlainHttp) {
  // Its plain-HTTP recorder is read: a stand-in of its own.
  if (!WxServer::canStartOne()) GTEST_SKIP() << "needs a stand-in of its own, which only a POSIX build starts";
  WxServer own(true);
  ASSERT_TRUE(own.ready());
  change([&](pub::Settings& s) { s.caFile = own.caFile(); });
  pub::WxworkCorpSecret = "plain-secret";
  pub::WxworkApiBase = own.base("tohttp");
  pub::Error err = sendText("admin", "x");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.text().ends_with("refusing redirect from https to http")) << err.text();
  pub::WxworkApiBase = own.plainBase() + "/ok";
  err = sendText("admin", "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), "the WXWork API base (COLLECTOR_WXWORK_API_BASE) must be https");
  EXPECT_EQ(own.takeRequests().size(), 1u);
  EXPECT_EQ(own.plainLog(), "");
}

TEST_F(WxAlerts, AReplyLargerThanOneMebibyteFails) {
  for (const char* mode : {"big", "chunked"}) {
    SCOPED_TRACE(mode);
    pub::WxworkApiBase = server->base(mode);
    pub::Error err = sendText("admin", "x");
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.text().ends_with("reply larger than 1 MiB")) << err.text();
  }
}

TEST_F(WxAlerts, AfterATransportFailureLaterLostRecordsRaiseNoAlert) {
  pub::ServerLogDaemon = "127.0.0.1:99999";
  pub::WxworkApiBase = "https://127.0.0.1:1/x";  // nothing listens there
  pub::LOG("info", "CMD", "first lost record");
  pub::WxworkApiBase = server->base("ok");
  pub::LOG("info", "CMD", "second lost record");
  EXPECT_TRUE(server->takeRequests().empty());
  // A refusal by the service does not stop later alerts.
  guard.restart(guard.run().settings);
  pub::WxworkApiBase = server->base("senderr");
  pub::LOG("info", "CMD", "third lost record");
  pub::LOG("info", "CMD", "fourth lost record");
  // Two sends over the run's one token.
  EXPECT_EQ(methods(server->takeRequests()),
            (std::vector<std::string>{"GET /senderr/cgi-bin/gettoken", "POST /senderr/cgi-bin/message/send",
                                      "POST /senderr/cgi-bin/message/send"}));
}

// Success is judged by the JSON in the reply, so an HTTP error status with a good body still
// counts as sent.
TEST_F(WxAlerts, StatusCodesAreNotExamined) {
  pub::WxworkApiBase = server->base("status500");
  EXPECT_FALSE(sendText("admin", "x"));
}

TEST_F(WxAlerts, RedirectsAreFollowedAndPostKeepsItsBodyOn307) {
  pub::WxworkApiBase = server->base("redirect");
  EXPECT_FALSE(sendText("admin", "after redirect"));
  std::vector<Request> requests = server->takeRequests();
  // Token and message are each requested at /redirect and again at /ok: 2 x 2 = 4. Index 3 is the
  // redirected message, which must still be a POST with its body.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/redirect/cgi-bin/gettoken?corpid=&corpsecret=");
  EXPECT_EQ(requests[1].path, "/ok/cgi-bin/gettoken?corpid=&corpsecret=");
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(requests[3].path, "/ok/cgi-bin/message/send?access_token=TOKEN-f00dfeed");
  EXPECT_EQ(testing_support::Json::parse(requests[3].body)["text"]["content"], "after redirect");
}

TEST_F(WxAlerts, ARedirectToAFragmentKeepsThePathAndTheQuery) {
  // RFC 3986, 5.2.2: a reference that is only "#frag" is the base itself.
  pub::WxworkApiBase = server->base("fragredirect");
  EXPECT_FALSE(sendText("admin", "x"));
  std::vector<Request> requests = server->takeRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].path, requests[0].path);
  EXPECT_TRUE(requests[1].path.ends_with("/cgi-bin/gettoken?corpid=&corpsecret=")) << requests[1].path;
  EXPECT_EQ(requests[3].path, requests[2].path);
  EXPECT_EQ(requests[3].method, "POST");
}

TEST_F(WxAlerts, ARedirectLoopStopsAfterTenRedirects) {
  pub::WxworkApiBase = server->base("redirectloop");
  pub::Error err = sendText("admin", "x");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.text().ends_with("stopped after 10 redirects")) << err.text();
  // The first request plus ten redirects make 11; the loop is met while fetching the token, so no
  // message follows.
  EXPECT_EQ(server->takeRequests().size(), 11u);
}

TEST_F(WxAlerts, ASilentServerRunsIntoTheTimeOut) {
  pub::WxworkApiBase = server->base("hang");
  auto start = std::chrono::steady_clock::now();
  pub::Error err = sendText("admin", "x");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("timed out"), std::string::npos) << err.text();
  EXPECT_LT(took, 15s);
}

// The secret travels in the query of the token URL, so the error may show that URL only up to the
// "?". rfind(text, 0) can match at position 0 alone, which makes the last check a test of the
// start.
TEST_F(WxAlerts, TransportErrorsNameNoSecret) {
  pub::WxworkCorpSecret = "very-secret-value";
  pub::WxworkApiBase = "https://127.0.0.1:1/x";  // nothing listens there
  pub::Error err = sendText("admin", "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text().find("very-secret-value"), std::string::npos) << err.text();
  EXPECT_EQ(err.text().find("corpsecret"), std::string::npos) << err.text();
  EXPECT_EQ(err.text().rfind("GET https://127.0.0.1:1/x/cgi-bin/gettoken: ", 0), 0u) << err.text();
}

TEST_F(WxAlerts, AnUntrustedServerIsRefused) {
  // On Windows trust is the certificate store, where this run imported the
  // stand-in's CA: an untrusted server is not shown under wine.
  if (!WxServer::canStartOne()) GTEST_SKIP() << "Windows trusts the store this run's CA was imported into";
  change([&](pub::Settings& s) { s.caFile = ""; });  // the system store does not know the test CA
  EXPECT_TRUE(requestToken().err);
  // The handshake fails before a request is sent, so nothing is logged, not even a token request.
  EXPECT_TRUE(server->takeRequests().empty());
}

TEST_F(WxAlerts, TheCaFileIsReadOncePerRun) {
  if (!WxServer::canStartOne()) GTEST_SKIP() << "Windows reads no CA file";
  // A copy of the stand-in's CA, gone after the first alert: the second
  // still trusts what the first read.
  testing_support::TempDir dir;
  std::filesystem::path copy = dir.path() / "ca.pem";
  // The copy must exist until the first alert is over. The run then keeps what it read, so both
  // alerts succeed with two requests each, 4 in all.
  std::filesystem::copy_file(server->caFile(), copy);
  change([&](pub::Settings& s) { s.caFile = copy.string(); });
  EXPECT_FALSE(sendText("admin", "first"));
  std::filesystem::remove(copy);
  EXPECT_FALSE(sendText("admin", "second"));
  EXPECT_EQ(server->takeRequests().size(), 4u);
}

// One lost record makes one alert, hence two requests. The alert text starts with the computer
// name set in SetUp(), then the delivery error, then the record itself as JSON; the secret must
// not be in it.
TEST_F(WxAlerts, AnUndeliverableRecordRaisesExactlyOneAlert) {
  pub::ServerLogDaemon = "127.0.0.1:99999";  // an invalid port: fails before any lookup
  pub::WxworkCorpSecret = "very-secret-value";
  pub::LOG("info", "CMD", "lost record");
  std::vector<Request> requests = server->takeRequests();
  ASSERT_EQ(requests.size(), 2u);
  std::string content = testing_support::Json::parse(requests[1].body)["text"]["content"];
  EXPECT_EQ(content.rfind("主机名:NBPC0042\n错误:address 127.0.0.1:99999: invalid port\n发送数据{\"_Time\":", 0), 0u)
      << content;
  EXPECT_NE(content.find(R"("Message":"lost record"})"), std::string::npos);
  EXPECT_EQ(content.find("very-secret-value"), std::string::npos);
}

TEST_F(WxAlerts, TheAlertChainIsBounded) {
  // The token reply has an errcode of the wrong type, so the alert writes a
  // record of its own, which cannot be delivered either: it must not raise
  // a second alert.
  pub::ServerLogDaemon = "127.0.0.1:99999";
  pub::WxworkApiBase = server->base("badcode");
  pub::LOG("info", "CMD", "lost record");
  pub::LOG("info", "CMD", "second lost record");
  EXPECT_EQ(server->takeRequests().size(), 2u);  // one token request per record
}

TEST_F(WxAlerts, AReplyThatIsNotAJsonObjectMeansTheServiceWasNotReached) {
  // A proxy's or gateway's error page: later lost records raise no alert.
  pub::ServerLogDaemon = "127.0.0.1:99999";
  struct Case {
    const char* mode;
    size_t requests;
  };
  for (Case c : {Case{"nonjson", 1}, Case{"gateway", 1}, Case{"sendnonjson", 2}}) {
    SCOPED_TRACE(c.mode);
    guard.restart(guard.run().settings);
    pub::WxworkApiBase = server->base(c.mode);
    pub::AlertOutcome outcome = guard.run().delivery.alert("x");
    EXPECT_EQ(outcome.kind, pub::AlertOutcome::Kind::NotReached);
    pub::LOG("info", "CMD", "lost record");
    pub::LOG("info", "CMD", "second lost record");
    EXPECT_EQ(server->takeRequests().size(), c.requests);
  }
  // The service's own JSON refusal stops nothing.
  guard.restart(guard.run().settings);
  pub::WxworkApiBase = server->base("senderr");
  pub::AlertOutcome outcome = guard.run().delivery.alert("x");
  EXPECT_EQ(outcome.kind, pub::AlertOutcome::Kind::Refused);
  EXPECT_EQ(outcome.refusal, "errcode 81013: user & party & tag all invalid");
  pub::LOG("info", "CMD", "lost record");
  // The second alert reuses the run's token.
  EXPECT_EQ(server->takeRequests().size(), 3u);
}

TEST_F(WxAlerts, ARequestGoesThroughTheProxyOfItsScheme) {
  // Loopback is never proxied, so ask for a host that is not loopback; the
  // recording proxy refuses, and nothing is ever looked up or reached.
  if (!WxServer::canStartOne()) GTEST_SKIP() << "needs a stand-in of its own, which only a POSIX build starts";
  WxServer own(true);  // its proxy log is read
  ASSERT_TRUE(own.ready());
  pub::WxworkApiBase = "https://collector-test.invalid/ok";
  // The proxy of the other scheme points at port 1, where nothing listens, so choosing the wrong
  // one would leave the recorder's log empty. The second change keeps the first, as each edits the
  // current settings.
  change([&](pub::Settings& s) { s.proxy.https = "http://127.0.0.1:" + own.proxyPort(); });
  change([&](pub::Settings& s) { s.proxy.http = "http://127.0.0.1:1"; });
  EXPECT_TRUE(requestToken().err);
  EXPECT_EQ(own.takeProxyLog(), "CONNECT collector-test.invalid:443 HTTP/1.1\n");
  change([](pub::Settings& s) { std::swap(s.proxy.http, s.proxy.https); });
  pub::SendGetRequest("http://collector-test.invalid/ok/plain?x=1", context());  // the proxy answers 502
  std::string line = own.takeProxyLog();
  EXPECT_EQ(line, "GET http://collector-test.invalid/ok/plain?x=1 HTTP/1.1\n");
}

TEST_F(WxAlerts, LoopbackIsNeverProxied) {
  if (!WxServer::canStartOne()) GTEST_SKIP() << "needs a stand-in of its own, which only a POSIX build starts";
  WxServer own(true);  // its proxy recorder must stay silent
  ASSERT_TRUE(own.ready());
  change([&](pub::Settings& s) { s.proxy.https = "http://127.0.0.1:" + own.proxyPort(); });
  EXPECT_FALSE(sendText("admin", "x"));
  EXPECT_EQ(server->takeRequests().size(), 2u);
  EXPECT_EQ(own.takeProxyLog(), "");
}

}  // namespace
