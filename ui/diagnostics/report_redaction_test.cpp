/*
 * Checks both redaction functions against one table of inputs, each row giving the fully redacted
 * text and the URL-only text, then checks that megabyte inputs finish. The table covers each kind
 * of replacement, the order in which the rules apply, and texts that must pass unchanged, such as
 * times of day, versions, markup, non-Latin text and the empty string.
 */
#include "ui/diagnostics/report_redaction.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

// One input and its expected result from each function; name labels the row when a check fails.
struct Case {
  const char* name;
  QString in;
  QString all;   // redactReportText
  QString urls;  // redactReportUrls
};

// The service log's cases where they apply (no kept host here: the report
// keeps none), and the e-mail rule.
TEST(ReportRedactionTest, ReplacesEachKindByItsName) {
  // Kept in a variable because the URL-only result must show the same UUID unchanged.
  const QString uuid = "123e4567-e89b-12d3-a456-426614174000";
  const Case cases[] = {
      {"url", "dial https://api.example.com/v1/x?token=1 failed", "dial <url> failed", "dial <url> failed"},
      {"share link", "vless://11111111-2222-3333-4444-555555555555@203.0.113.7:443?security=reality#x", "<url>",
       "<url>"},
      {"uuid", "user " + uuid + " rejected", "user <id> rejected", "user " + uuid + " rejected"},
      {"ipv4 with port", "dial tcp 203.0.113.5:443: i/o timeout", "dial tcp <ip>: i/o timeout",
       "dial tcp 203.0.113.5:443: i/o timeout"},
      {"ipv6 with brackets and port", "dial tcp [2001:db8::1]:443: refused", "dial tcp <ip>: refused",
       "dial tcp [2001:db8::1]:443: refused"},
      {"ipv6 zone", "from fe80::1%eth0 up", "from <ip> up", "from fe80::1%eth0 up"},
      {"ipv6 forms", "a 2001:db8:0:0:0:0:0:1 b 2001:db8:: c 1:2:3::4 d [::1]:53 e 2a01:4f8:c17:1234::1",
       "a <ip> b <ip> c <ip> d <ip> e <ip>", "a 2001:db8:0:0:0:0:0:1 b 2001:db8:: c 1:2:3::4 d [::1]:53 e 2a01:4f8:c17:1234::1"},
      {"time of day stays", "2024/01/02 10:20:30 started", "2024/01/02 10:20:30 started",
       "2024/01/02 10:20:30 started"},
      {"four groups are an address", "at 10:20:30:40", "at <ip>", "at 10:20:30:40"},
      {"host with port", "lookup example.com:443 failed", "lookup <host> failed", "lookup example.com:443 failed"},
      {"file names are hosts here", "loading config.json", "loading <host>", "loading config.json"},
      {"e-mail", "mail name.last+tag@mail.example.co.uk now", "mail <email> now",
       "mail name.last+tag@mail.example.co.uk now"},
      {"e-mail before host", "a@b.cd and b.cd", "<email> and <host>", "a@b.cd and b.cd"},
      {"mailto", "mailto:someone@example.org", "mailto:<email>", "mailto:someone@example.org"},
      {"versions stay", "1.4.2 (57) 23H2 build 22631", "1.4.2 (57) 23H2 build 22631", "1.4.2 (57) 23H2 build 22631"},
      {"markup is text", "<b>pro</b>", "<b>pro</b>", "<b>pro</b>"},
      {"non-latin stays", QString::fromUtf8("Профи"), QString::fromUtf8("Профи"), QString::fromUtf8("Профи")},
      {"empty", "", "", ""},
  };
  // Every row runs through both functions, so a change to any rule shows in both columns.
  for (const Case& c : cases) {
    EXPECT_EQ(redactReportText(c.in), c.all) << c.name;
    EXPECT_EQ(redactReportUrls(c.in), c.urls) << c.name;
  }
}

TEST(ReportRedactionTest, MegabyteTextsFinish) {
  QString dotted;
  while (dotted.size() < (1 << 20)) dotted += "a1.";
  EXPECT_EQ(redactReportText(dotted), "<host>.");
  // One long word with no dot, colon or at-sign matches no rule and comes back unchanged.
  const QString plain(1 << 20, 'a');
  EXPECT_EQ(redactReportText(plain), plain);
}

}  // namespace
}  // namespace ostrel::ui
