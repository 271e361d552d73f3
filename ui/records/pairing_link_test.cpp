/*
 * Checks the pairing-code pattern, PairingCode equality and hashing, the check-code digits and
 * both link parsers. Every link text goes through parsePairingUri and through parsePairingQr, so
 * the two must agree for untrimmed texts under the QR limit. The fixture restores the deployment
 * settings after each link test because one test swaps in another web host, and the other cases
 * expect ostrel.app.
 */
#include "ui/records/pairing_link.h"

#include <QSet>
#include <gtest/gtest.h>
#include <unordered_set>

#include "ui/foundation/testing/qt_app.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

// Sixteen characters, the shortest code the pattern accepts.
const QString kCode16 = QStringLiteral("abcdefghijklmnop");
// Eight characters that hit both ends of every class in the alphabet, plus 35 more: 43, the
// longest code accepted.
const QString kCode43 = QStringLiteral("AZaz09_-") + QString(35, QLatin1Char('q'));

// Both helpers return an optional so they compare directly with what the parsers return.
std::optional<PairingCode> tv(const QString& code) { return PairingCode{PairingKind::tvApprove, code}; }
std::optional<PairingCode> link(const QString& code) { return PairingCode{PairingKind::deviceLink, code}; }

TEST(PairingCodeTest, PatternCoversTheWholeTextCaseSensitively) {
  EXPECT_TRUE(isPairingCode(kCode16));
  EXPECT_TRUE(isPairingCode(kCode43));
  // One short of and one past the length bounds; a trailing newline or a leading space must fail
  // too, so the match has to span the whole text.
  EXPECT_FALSE(isPairingCode(kCode16.left(15)));
  EXPECT_FALSE(isPairingCode(kCode43 + QLatin1Char('q')));
  EXPECT_FALSE(isPairingCode(kCode16 + QLatin1Char('\n')));
  EXPECT_FALSE(isPairingCode(QLatin1Char(' ') + kCode16));
  // The padding sign and "+" of standard base64 lie outside the base64url alphabet, and a
  // non-ASCII letter is refused as well.
  EXPECT_FALSE(isPairingCode(QStringLiteral("abcdefghijklmno=")));
  EXPECT_FALSE(isPairingCode(QStringLiteral("abcdefghijklmno+")));
  EXPECT_FALSE(isPairingCode(QStringLiteral("abcdefghijklmnoé")));
}

TEST(PairingCodeTest, ValueEqualityHashAndTextForm) {
  const PairingCode a{PairingKind::tvApprove, kCode16};
  EXPECT_EQ(a, (PairingCode{PairingKind::tvApprove, kCode16}));
  EXPECT_NE(a, (PairingCode{PairingKind::deviceLink, kCode16}));
  EXPECT_NE(a, (PairingCode{PairingKind::tvApprove, kCode43}));
  // The repeated `a` collapses in both sets while a different kind alone keeps a second entry, so
  // std::hash and qHash agree with operator==.
  const std::unordered_set<PairingCode> standard{a, PairingCode{PairingKind::deviceLink, kCode16}, a};
  const QSet<PairingCode> qt{a, PairingCode{PairingKind::deviceLink, kCode16}, a};
  EXPECT_EQ(standard.size(), 2u);
  EXPECT_EQ(qt.size(), 2);
  EXPECT_EQ(a.toString(), "PairingCode(tvApprove, abcdefghijklmnop)");
  EXPECT_EQ((PairingCode{PairingKind::deviceLink, kCode16}).toString(), "PairingCode(deviceLink, abcdefghijklmnop)");
}

// The empty code leaves the FNV-1a offset basis untouched, reduced modulo 1000000; every result
// keeps leading zeros and puts a space after the third digit.
TEST(PairingCodeTest, CheckCodeIsFnv1aOverUtf16UnitsInTwoGroups) {
  const std::pair<QString, QString> cases[] = {
      {"abc", "920 331"},
      {"a", "002 220"},
      {"", "136 261"},
      {QString::fromUtf8("\xF0\x9F\x98\x80"), "036 472"},  // one character, two UTF-16 units
      {QString::fromUtf8("\xC3\xA9"), "687 940"},
  };
  for (const auto& [code, check] : cases) EXPECT_EQ(pairingCheckCode(code), check) << code.toStdString();
}

class PairingLinkTest : public testing::QtAppTest {
 protected:
  void TearDown() override { DeploymentSettings::restoreDefaults(); }
};

TEST_F(PairingLinkTest, UrisAndQrTexts) {
  const QString n = QStringLiteral("?n=") + kCode16;
  const QString web = QStringLiteral("https://www.ostrel.app");
  struct Case {
    QString text;
    std::optional<PairingCode> expected;
  };
  const Case cases[] = {
      // The app's own scheme: the screen as host, or as the one path segment.
      {"OSTREL://TV" + n, tv(kCode16)},
      {"ostrel://Link?c=" + kCode43, link(kCode43)},
      {"ostrel://tv/" + n, tv(kCode16)},  // only empty segments after the host
      {"ostrel:///tv" + n, tv(kCode16)},  // empty host, one segment
      {"ostrel:tv" + n, tv(kCode16)},
      {"ostrel:///TV" + n, std::nullopt},  // a path segment is compared as written
      {"ostrel://tv/x" + n, std::nullopt},
      {"ostrel:///tv/x" + n, std::nullopt},
      {"ostrel:///" + n, std::nullopt},
      {"ostrel://home" + n, std::nullopt},
      {"ostrel://tv?c=" + kCode16, std::nullopt},  // each screen has its own key
      {"ostrel://link" + n, std::nullopt},
      // The web host, with or without "www", with "go" in front or not.
      {web + "/go/tv/" + n, tv(kCode16)},
      {web + "/go/tv" + n, tv(kCode16)},
      {"https://OSTREL.APP/link/?c=" + kCode16, link(kCode16)},
      {"HTTPS://ostrel.app/tv" + n, tv(kCode16)},
      {"https://www.ostrel.app:443/go/tv/" + n, tv(kCode16)},
      {"https://www.ostrel.app:8443/go/tv/" + n, std::nullopt},
      {"http://www.ostrel.app/go/tv/" + n, std::nullopt},
      {web + "/go/TV" + n, std::nullopt},
      {web + "/x/tv" + n, std::nullopt},
      {web + "/go/tv//" + n, std::nullopt},
      {web + "/go/go/tv" + n, std::nullopt},
      {web + "/" + n, std::nullopt},
      {"https://api.ostrel.app/tv" + n, std::nullopt},
      {"https://wwwostrel.app/tv" + n, std::nullopt},
      {"https://ostrel.app.example/tv" + n, std::nullopt},
      {"ftp://ostrel.app/tv" + n, std::nullopt},
      // The query: one value, trimmed, a pairing code; other keys ignored.
      {"ostrel://tv" + n + "&n=" + kCode16, std::nullopt},
      {"ostrel://tv?n=%20" + kCode16 + "%20", tv(kCode16)},
      {"ostrel://tv?n=+" + kCode16 + "+", tv(kCode16)},
      {"ostrel://tv?n=" + kCode16.left(15), std::nullopt},
      {"ostrel://tv?n=" + kCode43 + "q", std::nullopt},
      {"ostrel://tv?n=", std::nullopt},
      {"ostrel://tv?n", std::nullopt},
      {"ostrel://tv", std::nullopt},
      {"ostrel://tv?x=1&n=" + kCode16 + "&c=2&y", tv(kCode16)},
      {"ostrel://tv?n=abcdefgh%2Fijklmnop", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(parsePairingUri(QUrl(c.text)), c.expected);
    EXPECT_EQ(parsePairingQr(c.text), c.expected);
  }
}

TEST_F(PairingLinkTest, QrTextIsTrimmedAndBoundedBeforeParsing) {
  // The parser ignores the "pad" key, so the padding only lengthens the text, here to exactly 512
  // characters.
  const QString head = QStringLiteral("ostrel://link?c=") + kCode16 + QStringLiteral("&pad=");
  const QString text512 = head + QString(512 - head.size(), QLatin1Char('x'));
  ASSERT_EQ(text512.size(), 512);
  struct Case {
    std::optional<QString> text;
    std::optional<PairingCode> expected;
  };
  // Whitespace is trimmed before the 512 limit is counted, so the padded 512-character text still
  // parses and one more character gives nothing. An unclosed IPv6 bracket gives no valid URI.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \r\n\t ", std::nullopt},
      {text512, link(kCode16)},
      {text512 + "x", std::nullopt},
      {" \n" + text512 + "\r\n ", link(kCode16)},  // the limit counts the trimmed text
      {"\n  ostrel://tv?n=" + kCode16 + " \r\n", tv(kCode16)},
      {"https://[::1/tv?n=" + kCode16, std::nullopt},  // no URI
      {"just some text", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)").toStdString());
    EXPECT_EQ(parsePairingQr(c.text), c.expected);
  }
}

// The mixed-case setting matches in lower case, with or without "www", and the default host stops
// matching until TearDown restores the defaults.
TEST_F(PairingLinkTest, WebHostComesFromTheDeploymentSettings) {
  DeploymentSettings settings;
  settings.webHost = QStringLiteral("Pair.Example.Test");
  DeploymentSettings::overrideForTests(settings);
  EXPECT_EQ(parsePairingUri(QUrl("https://www.pair.example.test/go/tv?n=" + kCode16)), tv(kCode16));
  EXPECT_EQ(parsePairingUri(QUrl("https://pair.example.test/link?c=" + kCode16)), link(kCode16));
  EXPECT_EQ(parsePairingUri(QUrl("https://www.ostrel.app/go/tv?n=" + kCode16)), std::nullopt);
}

}  // namespace
}  // namespace ostrel::ui
