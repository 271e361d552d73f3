/*
 * Tests for the recovery link and bot claim parsers. A fixture builds a valid five-key recovery
 * query with `exp` one minute past the fixture clock, and each case changes, drops or adds one
 * part. The same clock goes to the parsers, so expiry windows are judged against the instant the
 * query was built. Tables of cases pair each input with whether it should be accepted, and each
 * failure reports the case.
 */
#include "ui/records/recovery_types.h"

#include <gtest/gtest.h>

#include <QHash>

#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

constexpr qint64 kDay = 86400;

class RecoveryTypesTest : public ::testing::Test {
 protected:
  // Whole seconds: the milliseconds are divided down and truncated, the unit `exp` and the bot
  // claim expiry are written in.
  qint64 now() const { return time.nowMs() / 1000; }

  // The default of 22 is the shortest code the parser accepts; 21 is refused and 128 is the
  // longest accepted.
  static QString code(int length = 22) { return QString(length, QLatin1Char('C')); }
  // 43 is the length the parser accepts; 42 characters are refused.
  static QString sig() { return QString(43, QLatin1Char('s')); }

  // A query with the five keys, `changes` replacing a value (or removing it
  // when the value is null).
  QString query(const QHash<QString, QString>& changes = {}) const {
    QList<std::pair<QString, QString>> items{{"v", "1"},
                                             {"code", code()},
                                             {"sig", sig()},
                                             {"kid", "k1"},
                                             {"exp", QString::number(now() + 60)}};
    QStringList parts;
    for (auto& [key, value] : items) {
      // A key in `changes` mapped to a null QString yields a null `changed`, so the key is left
      // out. An empty but non-null value would still be written as "key=".
      const QString changed = changes.contains(key) ? changes.value(key) : value;
      if (!changed.isNull()) parts << key + "=" + changed;
    }
    return parts.join('&');
  }

  // The parser gets the fixture's clock, so the expiry check sees the same now() the query used.
  std::optional<RecoveryPayload> parse(const QString& uri) const { return RecoveryPayload::fromUri(QUrl(uri), time); }

  // The single clock read by query(), now() and both parsers. Keeping it in the fixture keeps
  // every case in a test at one instant.
  VirtualTime time;
};

TEST_F(RecoveryTypesTest, RecoveryLinkForms) {
  struct Case {
    QString uri;
    bool accepted;
  };
  const QString q = query();
  const Case cases[] = {
      {"ostrel://recover?" + q, true},
      {"ostrel://config?" + q, true},
      {"OSTREL://Recover/?" + q, true},
      {"ostrel://recover/x?" + q, false},
      {"ostrel://recover:80?" + q, false},
      {"ostrel://other?" + q, false},
      {"https://ostrel.app/go/recover?" + q, true},
      {"https://www.ostrel.app/go/config?" + q, true},
      {"https://ostrel.app:443/go/recover?" + q, true},
      {"https://ostrel.app:8443/go/recover?" + q, false},
      {"https://ostrel.app/go/recover/?" + q, false},
      {"https://ostrel.app/recover?" + q, false},
      {"http://ostrel.app/go/recover?" + q, false},
      {"https://evil.example/go/recover?" + q, false},
      {"https://u@ostrel.app/go/recover?" + q, false},
      {"ostrel://recover?" + q + "#frag", false},
      // The keys: one extra, one missing, one twice.
      {"ostrel://recover?" + q + "&x=1", false},
      {"ostrel://recover?" + query({{"kid", QString()}}), false},
      {"ostrel://recover?" + q + "&kid=k1", false},
  };
  // The URI is streamed on failure, so a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(parse(c.uri).has_value(), c.accepted) << c.uri.toStdString();
}

TEST_F(RecoveryTypesTest, RecoveryFieldChecks) {
  struct Case {
    const char* name;
    QHash<QString, QString> changes;
    bool accepted;
  };
  // The past edge is exclusive: 120 s past expiry is refused and 119 s is accepted. The future
  // edge is inclusive: exactly one day ahead passes and one second more fails.
  const Case cases[] = {
      {"valid", {}, true},
      {"exp 121 s ago", {{"exp", QString::number(now() - 121)}}, false},
      {"exp 120 s ago", {{"exp", QString::number(now() - 120)}}, false},
      {"exp 119 s ago", {{"exp", QString::number(now() - 119)}}, true},
      {"exp one day ahead", {{"exp", QString::number(now() + kDay)}}, true},
      {"exp one day and 1 s ahead", {{"exp", QString::number(now() + kDay + 1)}}, false},
      {"exp not a number", {{"exp", "soon"}}, false},
      {"exp beyond any time", {{"exp", "9223372036854775807"}}, false},
      {"v 01", {{"v", "01"}}, false},
      {"v 2", {{"v", "2"}}, false},
      {"code of 21", {{"code", code(21)}}, false},
      {"code of 128", {{"code", code(128)}}, true},
      {"code of 129", {{"code", code(129)}}, false},
      {"code with a dot", {{"code", code(21) + "."}}, false},
      {"signature of 42", {{"sig", sig().left(42)}}, false},
      {"kid with a dot", {{"kid", "k.1"}}, true},
      {"kid of 33", {{"kid", QString(33, 'k')}}, false},
      {"raw link in capitals", {{"kid", "%20%20VLESS://x"}}, false},
      {"raw json config", {{"kid", "%7B%22outbounds%22:1%7D"}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse("ostrel://recover?" + query(c.changes)).has_value(), c.accepted) << c.name;
  }
}

// fromFields takes the already split keys and must keep code, sig, kid and the expiry exactly as
// given.
TEST_F(RecoveryTypesTest, FromFieldsKeepsTheValuesAndRefusesRawConfigurations) {
  const qint64 exp = now() + 600;
  QHash<QString, QString> fields{{"v", "1"}, {"code", code()}, {"sig", sig()}, {"kid", "k.1"}, {"exp", QString::number(exp)}};
  const std::optional<RecoveryPayload> payload = RecoveryPayload::fromFields(fields, time);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->code, code());
  EXPECT_EQ(payload->sig, sig());
  EXPECT_EQ(payload->kid, "k.1");
  EXPECT_EQ(payload->expiresAtSeconds(), exp);

  // The code field may not hold a raw proxy link or JSON configuration, whatever its letter case
  // or leading blank or tab.
  for (const char* raw : {"  VLESS://x", "\tvmess://x", "trojan://x", "SS://x", "wireguard://x", " {\"OUTBOUNDS\":[]}"}) {
    QHash<QString, QString> withRaw = fields;
    withRaw["code"] = raw;
    EXPECT_FALSE(RecoveryPayload::fromFields(withRaw, time)) << raw;
  }
  // An unknown key is refused here too, as it is in the URI form.
  QHash<QString, QString> extra = fields;
  extra["l"] = "x";
  EXPECT_FALSE(RecoveryPayload::fromFields(extra, time));
}

TEST_F(RecoveryTypesTest, BotClaimChecks) {
  const QString challenge = "rc_" + QString(40, 'a');
  const QString link = "https://t.me/OstrelRecoveryBot?start=" + challenge;
  struct Case {
    const char* name;
    QString link;
    qint64 expiresIn;
    bool accepted;
  };
  // The expiry must be strictly after now and at most 31 days ahead: 0 s fails, 1 s passes, and 31
  // days plus 1 s fails.
  const Case cases[] = {
      {"31 days ahead", link, 31 * kDay, true},
      {"31 days and 1 s ahead", link, 31 * kDay + 1, false},
      {"now", link, 0, false},
      {"1 s ahead", link, 1, true},
      {"second query key", link + "&x=1", 60, false},
      {"start twice", link + "&start=" + challenge, 60, false},
      {"short challenge", "https://t.me/OstrelRecoveryBot?start=rc_" + QString(39, 'a'), 60, false},
      {"other bot", "https://t.me/OtherBot?start=" + challenge, 60, false},
      {"bot path with more", "https://t.me/OstrelRecoveryBot/x?start=" + challenge, 60, false},
      {"port", "https://t.me:443/OstrelRecoveryBot?start=" + challenge, 60, false},
      {"user", "https://t.me/OstrelRecoveryBot?start=" + challenge + "#f", 60, false},
      {"http", "http://t.me/OstrelRecoveryBot?start=" + challenge, 60, false},
      {"other host", "https://t.me.evil/OstrelRecoveryBot?start=" + challenge, 60, false},
  };
  for (const Case& c : cases) {
    const std::optional<RecoveryBotClaim> claim = RecoveryBotClaim::tryParse(c.link, now() + c.expiresIn, time);
    EXPECT_EQ(claim.has_value(), c.accepted) << c.name;
    if (claim) {
      // An accepted claim keeps the link text unchanged.
      EXPECT_EQ(claim->uri.toString(), c.link) << c.name;
    }
  }
  // An expiry at the largest qint64 is refused rather than accepted as far ahead.
  EXPECT_FALSE(RecoveryBotClaim::tryParse(link, std::numeric_limits<qint64>::max(), time));
}

}  // namespace
}  // namespace ostrel::ui
