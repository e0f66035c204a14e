#include "public/delivery.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "public/env.h"
#include "public/send.h"
#include "public/user.h"
#include "tests/support/test_support.h"

// The delivery's rules, driven through fake transports.
namespace {

using Kind = pub::AlertOutcome::Kind;

class FakeDatagrams : public pub::DatagramPort {
 public:
  pub::DatagramResult send(const std::string& endpoint, const std::string& wire) override {
    sent.emplace_back(endpoint, wire);
    if (earlierRefusedSends > 0) {
      --earlierRefusedSends;
      return {Refusal, true};
    }
    return {failure};
  }
  pub::Error refusal(const std::string& endpoint, pub::Deadline until) override {
    looked.emplace_back(endpoint, until);
    pub::Error taken = pending;
    pending = {};
    return taken;
  }
  pub::Error Refusal{"write udp 127.0.0.1:16824: Connection refused"};
  pub::Error failure;           // what every send gives
  pub::Error pending;           // a refusal the log host has answered, until it is looked for
  int earlierRefusedSends = 0;  // the next sends that report an earlier refusal instead of sending
  std::vector<std::pair<std::string, std::string>> sent;
  std::vector<std::pair<std::string, pub::Deadline>> looked;  // each look for a refusal, and until when
};

class FakeAlerts : public pub::AlertPort {
 public:
  pub::AlertOutcome alert(const std::string& text, pub::Deadline deadline) override {
    texts.push_back(text);
    deadlines.push_back(deadline);
    // What an alert's own exchanges log, while it is under way.
    if (during) during();
    if (outcomes.empty()) return {};
    pub::AlertOutcome outcome = outcomes.front();
    outcomes.pop_front();
    return outcome;
  }
  std::deque<pub::AlertOutcome> outcomes;  // in turn; then Sent
  std::function<void()> during;
  std::vector<std::string> texts;
  std::vector<pub::Deadline> deadlines;
};

const pub::AlertOutcome NotReached{Kind::NotReached, pub::Error("GET x: Connection refused"), "", 0, ""};
const pub::AlertOutcome Refused{Kind::Refused, pub::Error("invalid user"), "errcode 81013: invalid user", 81013, ""};
const pub::AlertOutcome CallLimit{Kind::Refused, pub::Error("gettoken errcode 45009: api freq out of limit"), "", 45009,
                                  ""};
// A channel that says it takes no more (its own rule: the delivery does
// not know why).
const pub::AlertOutcome Closed{Kind::Refused, pub::Error("spent"), "", 0, "the channel's budget is spent"};

class DeliveryRules : public testing::Test {
 protected:
  DeliveryRules() {
    pub::User_computername = "NBPC0042";
    datagrams.failure = pub::Error("dial udp 127.0.0.1:9: lookup x: no such host");
  }
  pub::Delivery& delivery(pub::DeliveryLimits limits = {30, pub::NoDeadline, 0}) {
    made_ = std::make_unique<pub::Delivery>(datagrams, alerts, limits,
                                            pub::Trace([this](const std::string& line) { trace.push_back(line); }));
    return *made_;
  }
  testing_support::ContextGuard guard;
  FakeDatagrams datagrams;
  FakeAlerts alerts;
  std::vector<std::string> trace;

 private:
  // Declared last so that it is destroyed first, before the fakes and the trace vector that it was
  // built on.
  std::unique_ptr<pub::Delivery> made_;
};

TEST_F(DeliveryRules, ASentRecordRaisesNothing) {
  datagrams.failure = {};
  pub::Delivery& d = delivery();
  d.sendRecord("127.0.0.1:16824", "{\"r\":1}");
  EXPECT_EQ(datagrams.sent, (std::vector<std::pair<std::string, std::string>>{{"127.0.0.1:16824", "{\"r\":1}"}}));
  EXPECT_TRUE(alerts.texts.empty());
  EXPECT_EQ(d.sent(), 1);
  EXPECT_EQ(d.lost(), 0);
  EXPECT_TRUE(trace.empty());
}

TEST_F(DeliveryRules, ALostRecordRaisesOneAlertToTheAdministrator) {
  pub::Delivery& d = delivery();
  d.sendRecord("127.0.0.1:9", "{\"r\":1}");
  ASSERT_EQ(alerts.texts.size(), 1u);
  EXPECT_EQ(alerts.texts[0], "主机名:NBPC0042\n错误:dial udp 127.0.0.1:9: lookup x: no such host\n发送数据{\"r\":1}");
  EXPECT_EQ(d.lost(), 1);
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "asset-collector: record not delivered: dial udp 127.0.0.1:9: lookup x: no such host\n",
                       "asset-collector: alert sent\n"}));
}

struct RuleCase {
  const char* what;
  std::vector<pub::AlertOutcome> outcomes;  // of the alerts raised, in turn
  size_t records;                           // lost, one after the other
  size_t alerts;                            // raised
  std::string lastTrace;
};

TEST_F(DeliveryRules, WhichLostRecordsRaiseAnAlert) {
  const RuleCase cases[] = {
      {"every lost record, while each alert is sent", {}, 3, 3, "asset-collector: alert sent\n"},
      {"none after an alert that did not reach the service",
       {NotReached},
       3,
       1,
       "asset-collector: alert skipped: an earlier alert failed\n"},
      {"a refusal stops nothing", {Refused, Refused}, 3, 3, "asset-collector: alert sent\n"},
      {"none once the channel says it takes no more",
       {Closed},
       3,
       1,
       "asset-collector: alert skipped: the channel's budget is spent\n"},
      {"a refusal, then a failure, then none",
       {Refused, NotReached},
       4,
       2,
       "asset-collector: alert skipped: an earlier alert failed\n"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    alerts = FakeAlerts();
    alerts.outcomes.assign(c.outcomes.begin(), c.outcomes.end());
    trace.clear();
    pub::Delivery& d = delivery();
    for (size_t i = 0; i < c.records; ++i) d.sendRecord("127.0.0.1:9", "r" + std::to_string(i));
    EXPECT_EQ(alerts.texts.size(), c.alerts);
    EXPECT_EQ(d.lost(), static_cast<long>(c.records));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), c.lastTrace);
  }
}

TEST(CallLimit, OnlyTheServicesCallLimitRefusalCounts) {
  EXPECT_TRUE(pub::callLimitExceeded(CallLimit));
  EXPECT_FALSE(pub::callLimitExceeded(Refused));
  EXPECT_FALSE(pub::callLimitExceeded(NotReached));
  pub::AlertOutcome sentWithTheCode{Kind::Sent, {}, "", 45009, ""};
  EXPECT_FALSE(pub::callLimitExceeded(sentWithTheCode));
}

// The hook calls sendRecord again from inside the first record's alert. Both records count as
// lost, but the inner one must not raise an alert, or each alert could lead to another without
// end.
TEST_F(DeliveryRules, ARecordLostWhileAnAlertIsUnderWayRaisesNone) {
  pub::Delivery& d = delivery();
  // The alert's exchange writes a record of its own, which is lost too.
  alerts.during = [&] { d.sendRecord("127.0.0.1:9", "the alert's own record"); };
  d.sendRecord("127.0.0.1:9", "first");
  EXPECT_EQ(alerts.texts.size(), 1u);
  EXPECT_EQ(d.lost(), 2);
  EXPECT_NE(std::find(trace.begin(), trace.end(), "asset-collector: alert skipped: another alert is under way\n"),
            trace.end());
  // Once it is over, the next lost record raises its own.
  alerts.during = nullptr;
  d.sendRecord("127.0.0.1:9", "second");
  EXPECT_EQ(alerts.texts.size(), 2u);
}

TEST_F(DeliveryRules, NoAlertOnceTheRunsTimeIsSpent) {
  // The run ended a second ago, so the record is still tried and counted, but no alert is started.
  pub::Delivery& spent = delivery({30, pub::Clock::now() - std::chrono::seconds(1), 180});
  spent.sendRecord("127.0.0.1:9", "late");
  EXPECT_TRUE(alerts.texts.empty());
  EXPECT_EQ(spent.lost(), 1);
  EXPECT_EQ(trace.back(), "asset-collector: alert skipped: the run's limit of 180 s is spent\n");
}

TEST_F(DeliveryRules, AnAlertEndsByTheEarlierOfItsOwnLimitAndTheRuns) {
  // The run ends in 5 s and an alert may take 30 s, so the run's end is passed on unchanged.
  pub::Deadline runEnds = pub::Clock::now() + std::chrono::seconds(5);
  delivery({30, runEnds, 180}).sendRecord("127.0.0.1:9", "x");
  ASSERT_EQ(alerts.deadlines.size(), 1u);
  EXPECT_EQ(alerts.deadlines[0], runEnds);
  // Without a run deadline the alert's own 2 s count. The exact start is not known here, so the
  // deadline is held between two clock readings, each plus 2 s.
  pub::Deadline before = pub::Clock::now();
  delivery({2, pub::NoDeadline, 0}).sendRecord("127.0.0.1:9", "x");
  ASSERT_EQ(alerts.deadlines.size(), 2u);
  EXPECT_GE(alerts.deadlines[1], before + std::chrono::seconds(2));
  EXPECT_LE(alerts.deadlines[1], pub::Clock::now() + std::chrono::seconds(2));
}

// The log host refuses a datagram after it went out: the refusal is
// reported later, and makes the last record sent there not delivered.
class LateRefusals : public DeliveryRules {
 protected:
  LateRefusals() { datagrams.failure = {}; }
  const std::string endpoint = "127.0.0.1:16824";
  const pub::RecordOrigin cmd{"CMD", "execcmd_base", "info", ""};
};

TEST_F(LateRefusals, ARefusalSeenBeforeTheNextSendIsTheEarlierRecordsLoss) {
  pub::Delivery& d = delivery();
  d.sendRecord(endpoint, "first", cmd);
  datagrams.pending = datagrams.Refusal;
  d.sendRecord(endpoint, "second", cmd);
  ASSERT_EQ(alerts.texts.size(), 1u);
  EXPECT_EQ(alerts.texts[0], "主机名:NBPC0042\n错误:write udp 127.0.0.1:16824: Connection refused\n发送数据first");
  EXPECT_EQ(d.sent(), 1);
  EXPECT_EQ(d.lost(), 1);
  EXPECT_EQ(datagrams.sent.size(), 2u);
  EXPECT_EQ(trace.front(),
            "asset-collector: record not delivered (CMD, execcmd_base): write udp 127.0.0.1:16824: Connection "
            "refused\n");
}

TEST_F(LateRefusals, ASendThatReportsAnEarlierRefusalIsMadeOnceMore) {
  struct Case {
    const char* what;
    int earlierRefusedSends;  // of the second record's sends
    long sent, lost;
    size_t datagrams;  // sends made in all
  };
  const Case cases[] = {
      {"the second try goes out", 1, 1, 1, 3},
      {"the second try reports one again: no third", 2, 0, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    datagrams = FakeDatagrams();
    alerts = FakeAlerts();
    pub::Delivery& d = delivery();
    d.sendRecord(endpoint, "first", cmd);
    datagrams.earlierRefusedSends = c.earlierRefusedSends;
    d.sendRecord(endpoint, "second", cmd);
    EXPECT_EQ(d.sent(), c.sent);
    EXPECT_EQ(d.lost(), c.lost);
    EXPECT_EQ(datagrams.sent.size(), c.datagrams);
    EXPECT_EQ(std::count(datagrams.sent.begin(), datagrams.sent.end(), std::make_pair(endpoint, std::string("second"))),
              2);
    EXPECT_EQ(alerts.texts.size(), static_cast<size_t>(c.lost));
  }
}

TEST_F(LateRefusals, TheEndWaitsForTheLastRecordsRefusalWithinItsWaitAndTheRuns) {
  pub::Deadline runEnds = pub::Clock::now() + std::chrono::seconds(60);
  pub::Deadline before = pub::Clock::now();
  pub::Delivery& d = delivery({30, runEnds, 180, 250});
  d.sendRecord(endpoint, "only", cmd);
  datagrams.pending = datagrams.Refusal;
  d.settle();
  ASSERT_EQ(alerts.texts.size(), 1u);
  EXPECT_NE(alerts.texts[0].find("发送数据only"), std::string::npos);
  EXPECT_EQ(d.sent(), 0);
  EXPECT_EQ(d.lost(), 1);
  ASSERT_FALSE(datagrams.looked.empty());
  pub::Deadline until = datagrams.looked.back().second;
  EXPECT_GE(until, before + std::chrono::milliseconds(250));
  EXPECT_LE(until, pub::Clock::now() + std::chrono::milliseconds(250));

  // A run whose limit comes first waits no longer than it.
  pub::Deadline soon = pub::Clock::now() + std::chrono::milliseconds(10);
  pub::Delivery& short_ = delivery({30, soon, 180, 250});
  short_.sendRecord(endpoint, "late", cmd);
  short_.settle();
  EXPECT_EQ(datagrams.looked.back().second, soon);
  EXPECT_EQ(short_.lost(), 0);
}

TEST_F(LateRefusals, EachEndpointIsLookedAtOnceAndNoRecordTwice) {
  pub::Delivery& d = delivery();
  d.sendRecord("127.0.0.1:16824", "a", cmd);
  d.sendRecord("127.0.0.1:16825", "b", cmd);
  datagrams.looked.clear();
  d.settle();
  EXPECT_EQ(datagrams.looked.size(), 2u);
  // A second answer finds no record left to count.
  datagrams.pending = datagrams.Refusal;
  d.sendRecord("127.0.0.1:16824", "c", cmd);
  EXPECT_EQ(d.lost(), 0);
  EXPECT_EQ(d.sent(), 3);
  EXPECT_EQ(trace.back(),
            "asset-collector: a refusal with no record left to count: write udp 127.0.0.1:16824: Connection "
            "refused\n");
}

TEST_F(LateRefusals, FollowTheUsualRules) {
  // After an alert that did not reach the service, a refusal raises none.
  alerts.outcomes = {NotReached};
  pub::Delivery& d = delivery();
  d.sendRecord(endpoint, "first", cmd);
  datagrams.pending = datagrams.Refusal;
  d.sendRecord(endpoint, "second", cmd);
  datagrams.pending = datagrams.Refusal;
  d.settle();
  EXPECT_EQ(alerts.texts.size(), 1u);
  EXPECT_EQ(d.lost(), 2);
  EXPECT_EQ(trace.back(), "asset-collector: alert skipped: an earlier alert failed\n");
}

TEST_F(LateRefusals, ARecordAnAlertWroteRaisesNoneAndSaysSo) {
  pub::Delivery& d = delivery();
  // The alert for "only" writes a record of its own, refused in turn.
  alerts.during = [&] {
    d.sendRecord(endpoint, "the alert's own", {"Parse Json Error", "ParseJson", "error", "x"});
    datagrams.pending = datagrams.Refusal;
  };
  d.sendRecord(endpoint, "only", cmd);
  datagrams.pending = datagrams.Refusal;
  d.settle();
  EXPECT_EQ(alerts.texts.size(), 1u);
  EXPECT_EQ(d.lost(), 2);
  EXPECT_EQ(d.sent(), 0);
  EXPECT_NE(std::find(trace.begin(), trace.end(),
                      "asset-collector: record not delivered (Parse Json Error, ParseJson; written by an alert): "
                      "write udp 127.0.0.1:16824: Connection refused\n"),
            trace.end());
  EXPECT_EQ(trace.back(), "asset-collector: alert skipped: an alert wrote the record\n");
}

TEST_F(DeliveryRules, TheSummaryCountsSentAndLost) {
  pub::Delivery& d = delivery();
  d.sendRecord("127.0.0.1:9", "lost");
  datagrams.failure = {};
  d.sendRecord("127.0.0.1:9", "sent");
  d.sendRecord("127.0.0.1:9", "sent");
  d.traceSummary();
  EXPECT_EQ(trace.back(), "asset-collector: 2 records sent, 1 not delivered\n");
}

}  // namespace
