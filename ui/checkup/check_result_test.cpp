/*
 * Tests the check result and report types. It covers summarize's overall status, risk count and
 * recommendation across a table of cases. It covers the sort by CheckId, which keeps arrival order
 * within one check, and the JSON forms with their key order, seconds and UTC times. It also covers
 * the enums' wire texts and order, and equality and hashing by content. Fixed moments come from
 * the utc helper, so the expected texts never depend on the machine's time zone.
 */
#include "ui/checkup/check_result.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// Builds a UTC moment from calendar parts. timegm reads the tm as UTC, unlike mktime, and the
// micros are added afterwards to reach below one second.
WallClock::time_point utc(int year, int month, int day, int hour, int minute, int second, int micros = 0) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return WallClock::from_time_t(timegm(&parts)) + std::chrono::microseconds(micros);
}

// Builds a result without facts and with zero duration, which is enough here because summarize
// decides only from id, status and reason.
CheckResult result(CheckId id, CheckStatus status, CheckReason reason) { return CheckResult(id, status, reason); }

TEST(CheckResultTest, SummarizeOrdersResultsAndPicksOverallAndRecommendation) {
  struct Case {
    const char* name;
    std::vector<CheckResult> results;
    bool vpn;
    CheckStatus overall;
    int risks;
    CheckupRecommendation recommendation;
  };
  // Each case drives one branch of summarize. An empty list gives unknown, and a captive portal
  // overrides a connected VPN. An ipv6 risk counts as risk without asking for a VPN, a wifi risk
  // without a VPN asks for one, and an ok result outranks an unknown one.
  const Case cases[] = {
      {"no results", {}, false, CheckStatus::unknown, 0, CheckupRecommendation::none},
      {"captive portal with vpn",
       {result(CheckId::captivePortal, CheckStatus::warning, CheckReason::captivePortalDetected)},
       true, CheckStatus::warning, 0, CheckupRecommendation::signInToCaptivePortal},
      {"ipv6 leak alone",
       {result(CheckId::ipv6, CheckStatus::risk, CheckReason::ipv6Leak)},
       false, CheckStatus::risk, 1, CheckupRecommendation::none},
      {"open wifi without vpn",
       {result(CheckId::wifi, CheckStatus::risk, CheckReason::wifiOpen),
        result(CheckId::network, CheckStatus::ok, CheckReason::networkWifi)},
       false, CheckStatus::risk, 1, CheckupRecommendation::connectVPN},
      {"dns risk with vpn",
       {result(CheckId::dns, CheckStatus::risk, CheckReason::dnsPrivateAnswer)},
       true, CheckStatus::risk, 1, CheckupRecommendation::none},
      {"unknown does not lower ok",
       {result(CheckId::dns, CheckStatus::unknown, CheckReason::dnsCheckFailed),
        result(CheckId::network, CheckStatus::ok, CheckReason::networkWired)},
       false, CheckStatus::ok, 0, CheckupRecommendation::none},
      {"only unknown",
       {result(CheckId::https, CheckStatus::unknown, CheckReason::httpsCheckFailed)},
       false, CheckStatus::unknown, 0, CheckupRecommendation::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Duration and start time stay fixed because these cases check only the derived fields.
    const auto report = CheckupReport::summarize(c.results, 1s, utc(2026, 3, 1, 9, 30, 0), c.vpn);
    EXPECT_EQ(report.overall(), c.overall);
    EXPECT_EQ(static_cast<int>(report.risks().size()), c.risks);
    EXPECT_EQ(report.recommendation(), c.recommendation);
    EXPECT_EQ(report.vpnConnected(), c.vpn);
  }

  // Arrival order in, CheckId order out; equal ids keep their arrival order.
  const auto dnsFirst = result(CheckId::dns, CheckStatus::ok, CheckReason::dnsConsistent);
  const auto dnsSecond = result(CheckId::dns, CheckStatus::risk, CheckReason::dnsPrivateAnswer);
  const auto network = result(CheckId::network, CheckStatus::ok, CheckReason::networkWifi);
  // The arrival order is dns, network, dns. It must come out with network first and the two dns
  // results still in their arrival order.
  const auto report = CheckupReport::summarize({dnsFirst, network, dnsSecond}, 2s, utc(2026, 3, 1, 9, 30, 0), false);
  EXPECT_EQ(report.results(), (std::vector<CheckResult>{network, dnsFirst, dnsSecond}));
  EXPECT_EQ(report.risks(), (std::vector<CheckResult>{dnsSecond}));
  // Returns the first dns result, the ok one, and not the risk that arrived after it.
  EXPECT_EQ(report.resultFor(CheckId::dns), dnsFirst);
  // A check with no result gives nullopt rather than a default result.
  EXPECT_EQ(report.resultFor(CheckId::publicIP), std::nullopt);
}

TEST(CheckResultTest, JsonFormsKeepKeyOrderAndWriteSecondsAndUtcTimes) {
  // The facts are given as via then portal_host, which is not alphabetical, and dump() must keep
  // that order. 250 ms must appear as 0.25.
  const CheckResult captive(CheckId::captivePortal, CheckStatus::warning, CheckReason::captivePortalDetected,
                            {{"via", "local_network"}, {"portal_host", "portal.local"}}, 250ms);
  EXPECT_EQ(captive.toJson().dump(),
            R"({"id":"captive_portal","status":"warning","reason":"captive_portal_detected",)"
            R"("facts":{"via":"local_network","portal_host":"portal.local"},"duration":0.25})");

  // Covers a microseconds-only fraction, an exact second, whole milliseconds, and the last
  // microsecond of a day, which needs both the millisecond and the microsecond digits.
  const struct {
    WallClock::time_point startedAt;
    const char* text;
  } times[] = {
      {utc(2026, 3, 1, 9, 30, 0, 123), "2026-03-01T09:30:00.000123Z"},
      {utc(2026, 3, 1, 9, 30, 0), "2026-03-01T09:30:00.000Z"},
      {utc(2026, 3, 1, 9, 30, 0, 45'000), "2026-03-01T09:30:00.045Z"},
      {utc(1999, 12, 31, 23, 59, 59, 999'999), "1999-12-31T23:59:59.999999Z"},
  };
  for (const auto& t : times) EXPECT_EQ(isoUtcText(t.startedAt), QString::fromLatin1(t.text));

  const auto risk = CheckResult(CheckId::wifi, CheckStatus::risk, CheckReason::wifiOpen);
  // 1500 ms and a start with 123 µs check the seconds value 1.5 and the six-digit fraction in the
  // report's JSON.
  const auto report = CheckupReport::summarize({risk}, 1500ms, utc(2026, 3, 1, 9, 30, 0, 123), false);
  const Json json = report.toJson();
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"results", "overall", "risks", "recommendation", "vpnConnected",
                                            "startedAt", "duration"}));
  EXPECT_EQ(json["overall"], "risk");
  EXPECT_EQ(json["risks"][0]["reason"], "wifi_open");
  EXPECT_EQ(json["recommendation"], "connect_vpn");
  EXPECT_EQ(json["vpnConnected"], false);
  EXPECT_EQ(json["startedAt"], "2026-03-01T09:30:00.000123Z");
  EXPECT_DOUBLE_EQ(json["duration"].get<double>(), 1.5);
}

TEST(CheckResultTest, EnumsCarryTheirWireTextsAndOrder) {
  // Pins the count at 39, so adding a reason without updating this count fails here.
  EXPECT_EQ(kCheckReasonCount, 39);
  EXPECT_EQ(static_cast<int>(CheckReason::timeout), 0);
  EXPECT_EQ(wireText(CheckReason::timeout), "timeout");
  EXPECT_EQ(wireText(CheckReason::wifiOpenVPNActive), "wifi_open_vpn_active");
  EXPECT_EQ(wireText(CheckReason::dnsNXDomainHijack), "dns_nxdomain_hijack");
  EXPECT_EQ(wireText(CheckReason::ipv6Leak), "ipv6_leak");
  // The set catches two reasons sharing a wire text, and the loop also requires every text to be
  // non-empty and lowercase.
  std::unordered_set<QString> texts;
  for (int i = 0; i < kCheckReasonCount; ++i) {
    const QString text = wireText(static_cast<CheckReason>(i));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(text, text.toLower());
    texts.insert(text);
  }
  EXPECT_EQ(static_cast<int>(texts.size()), kCheckReasonCount);

  EXPECT_LT(CheckStatus::ok, CheckStatus::unknown);
  EXPECT_LT(CheckStatus::unknown, CheckStatus::warning);
  EXPECT_LT(CheckStatus::warning, CheckStatus::risk);
  EXPECT_EQ(severity(CheckStatus::risk), 3);
  EXPECT_EQ(wireText(CheckId::publicIP), "public_ip");
  EXPECT_EQ(wireText(CheckupRecommendation::signInToCaptivePortal), "sign_in_to_captive_portal");
}

// Facts given in the orders a,b and b,a must still compare equal and hash alike.
TEST(CheckResultTest, ValuesCompareByContentWithFactsInAnyOrder) {
  const CheckResult a(CheckId::dns, CheckStatus::risk, CheckReason::dnsNXDomainHijack, {{"a", "1"}, {"b", "2"}}, 1ms);
  const CheckResult b(CheckId::dns, CheckStatus::risk, CheckReason::dnsNXDomainHijack, {{"b", "2"}, {"a", "1"}}, 1ms);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<CheckResult>{}(a), std::hash<CheckResult>{}(b));
  EXPECT_NE(a, a.copyWith(2ms));
  EXPECT_EQ(a.copyWith(2ms).facts(), a.facts());
  EXPECT_EQ(a.toString(), "CheckResult(dns: risk/dns_nxdomain_hijack)");

  const auto start = utc(2026, 3, 1, 9, 30, 0);
  const auto first = CheckupReport::summarize({a}, 1s, start, false);
  EXPECT_EQ(first, CheckupReport::summarize({b}, 1s, start, false));
  EXPECT_EQ(first.hash(), CheckupReport::summarize({b}, 1s, start, false).hash());
  // Changing only the start time by one microsecond, or only the VPN state, must make otherwise
  // identical reports unequal.
  EXPECT_NE(first, CheckupReport::summarize({a}, 1s, start + 1us, false));
  EXPECT_NE(first, CheckupReport::summarize({a}, 1s, start, true));
}

}  // namespace
}  // namespace ostrel::ui
