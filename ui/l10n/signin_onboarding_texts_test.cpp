// The sign-in, settings, onboarding and TV texts: English texts with their
// parameters, and the rules every language keeps for marks, arrows, line
// breaks, quoted labels and the order of parameters. (Names and digits across
// all texts: texts_test.cpp.)
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <string>

#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/text_table.h"

namespace ostrel::ui {
namespace {

// Only the language code is passed; the script and region are left empty.
const AppLocalizations& catalogue(Language language) { return lookupAppLocalizations({languageCode(language), {}, {}}); }

// Failure label in the form "fr/petOnb1Title".
std::string where(Language language, const char* key) { return languageCode(language).toStdString() + "/" + key; }

// The matches of a pattern in a text, in order.
QStringList matches(const QRegularExpression& pattern, const QString& text) {
  QStringList found;
  // globalMatch yields matches left to right, and captured() with no argument returns the whole
  // match.
  for (const QRegularExpressionMatch& match : pattern.globalMatch(text)) found << match.captured();
  return found;
}

// The same rule that layoutDirectionFor uses.
bool rightToLeft(Language language) { return language == Language::ar || language == Language::fa; }

TEST(SigninOnboardingTextsTest, EnglishTextsWithParameters) {
  const AppLocalizations& en = catalogue(Language::en);
  // v3OnbConsentLegal puts its second argument first. The markers (U+0002, U+0001) therefore come
  // out as U+0001 before U+0002, and ("Privacy Policy", "Terms of Service") reads terms first. The
  // "Home {1}" case shows that a filled-in argument is not scanned again.
  const std::pair<QString, const char*> cases[] = {
      {en.openingTelegram(), "Opening Telegram…\nTap Start in the bot."},
      {en.v3OnbConsentLegal(QString(QChar(2)), QString(QChar(1))), "By tapping “Accept and continue”, you agree to the \u0001 and \u0002."},
      {en.v3OnbConsentLegal("Privacy Policy", "Terms of Service"),
       "By tapping “Accept and continue”, you agree to the Terms of Service and Privacy Policy."},
      {en.desktopQrPathIphone("Settings", "Devices", "Scan QR code"), "iPhone: ⚙ Settings → Devices → Scan QR code"},
      {en.desktopQrPathAndroid("Settings", "Scan QR code"),
       "Android: ⚙ Settings → Scan QR code, or just point the phone's camera at the code"},
      {en.loggedInVia("Telegram"), "Signed in via Telegram"},
      {en.loggedInVia("Google"), "Signed in via Google"},
      {en.loggedInVia("Email"), "Signed in via Email"},
      {en.loggedInVia("—"), "Signed in via —"},
      {en.tvServerAuto("DE Frankfurt"), "Server: DE Frankfurt · picked automatically"},
      {en.tvVersion(QStringLiteral("1.4.2 (57)")), "Version 1.4.2 (57)"},
      {en.v3OnbProgress("1", "4"), "Step 1 of 4"},
      {en.v3TxtDevicesLimit(3), "Limit: 3"},
      {en.desktopQrRefreshIn("1:05"), "New code in 1:05"},
      {en.splitLocalSubtitle("Germany"), "Banks and services in Germany connect directly"},
      {en.v3OnbNetNoThreats("Home {1}"), "Home {1}: no threats found"},
      {en.v3OnbEmailDoneBody("a@b.c"), "Moki will write to a@b.c. Every letter has a one-tap unsubscribe link."},
      {en.configImportTitle(), "Use this connection?"},
      {en.configImportBody("vpn.example.net"),
       "This link switches Ostrel to the server vpn.example.net. Continue only if you trust where the link came from."},
      {en.deleteAccountBody(),
       "This permanently deletes your Ostrel account and VPN access. A store subscription is managed separately and "
       "continues until you cancel it."},
      {en.settingsCountrySubtitle(), "Used for payment methods and which local sites stay outside the VPN"},
      {en.v3OnbEmailInvalid(), "Check the address — it should look like name@example.com"},
      {en.petOnb4Title(), "Turn on protection?"},
  };
  // Expected strings hold non-ASCII characters such as ⚙, → and curly quotes, so they are decoded
  // as UTF-8.
  for (const auto& [answer, expected] : cases) EXPECT_EQ(answer, QString::fromUtf8(expected));
}

TEST(SigninOnboardingTextsTest, MarksArrowsAndLineBreaksInEveryLanguage) {
  // A title line may end in either an em dash or an en dash.
  const QString dashes = QStringLiteral("—–");
  for (Language language : kLanguages) {
    const AppLocalizations& c = catalogue(language);
    const std::string lang = languageCode(language).toStdString();

    // The caller cuts the sentence at the markers: the terms (U+0001) come first.
    const QString legal = c.v3OnbConsentLegal(QString(QChar(2)), QString(QChar(1)));
    // Each marker must appear exactly once, or the caller could not cut the sentence into its two
    // links.
    EXPECT_EQ(legal.count(QChar(1)), 1) << lang;
    EXPECT_EQ(legal.count(QChar(2)), 1) << lang;
    // The terms marker comes before the privacy marker in every language, matching the order the
    // caller cuts in.
    EXPECT_LT(legal.indexOf(QChar(1)), legal.indexOf(QChar(2))) << lang;

    for (const QString& path : {c.desktopQrPathIphone("S", "D", "Q"), c.desktopQrPathAndroid("S", "Q")}) {
      EXPECT_TRUE(path.contains(u'⚙')) << lang;
      // Arrows point along the reading direction: ← in Arabic and Persian, → everywhere else, and
      // never both.
      EXPECT_EQ(path.contains(u'←'), rightToLeft(language)) << lang << ": " << path.toStdString();
      EXPECT_EQ(path.contains(u'→'), !rightToLeft(language)) << lang << ": " << path.toStdString();
    }
    // The first step of the path ("S") must come before the last one ("Q").
    EXPECT_LT(c.desktopQrPathIphone("S", "D", "Q").indexOf(u'S'), c.desktopQrPathIphone("S", "D", "Q").indexOf(u'Q')) << lang;

    // Texts that name a button or a setting quote it as this language shows it.
    EXPECT_TRUE(legal.contains(c.v3OnbAccept())) << lang;
    // The quoted label must be this language's actual button or setting text, so it can't drift
    // when that label is retranslated.
    EXPECT_TRUE(c.v3OnbS3Body().contains(c.splitTitle())) << lang;

    EXPECT_TRUE(c.telegramNotConfirmed().contains(u"@rodiravuzorodo")) << lang;
    // The footer is the bare product name in every language, with nothing added.
    EXPECT_EQ(c.petSetFooter(), u"Ostrel") << lang;
    EXPECT_TRUE(c.petSetProtocolValue().contains(u"VLESS")) << lang;

    // One line break, between two non-empty lines; the titles break right after their dash.
    for (const auto& [key, text] : {std::pair{"openingTelegram", c.openingTelegram()}, std::pair{"petOnb1Title", c.petOnb1Title()},
                                    std::pair{"petOnb2Title", c.petOnb2Title()}}) {
      // Splitting gives exactly two parts only when the text holds exactly one line break.
      const QStringList lines = text.split(u'\n');
      ASSERT_EQ(lines.size(), 2) << where(language, key);
      EXPECT_FALSE(lines[0].trimmed().isEmpty() || lines[1].trimmed().isEmpty()) << where(language, key);
      // openingTelegram has two lines but no dash rule, so it is excluded here.
      if (std::string(key) != "openingTelegram") {
        EXPECT_TRUE(dashes.contains(lines[0].back())) << where(language, key);
      }
    }
  }
}

// Values must reach the text as written, whatever the language.
TEST(SigninOnboardingTextsTest, IntegerAndValueParametersInEveryLanguage) {
  for (Language language : kLanguages) {
    const AppLocalizations& c = catalogue(language);
    const std::string lang = languageCode(language).toStdString();
    EXPECT_TRUE(c.tvVersion(QStringLiteral("1.4.2 (57)")).contains(u"1.4.2 (57)")) << lang;
    EXPECT_TRUE(c.v3TxtDevicesLimit(3).contains(u'3')) << lang;
    // "1000" must appear with no grouping separator inserted.
    EXPECT_TRUE(c.v3TxtDevicesLimit(1000).contains(u"1000")) << lang;
  }
}

// Every language puts the parameters in the order of the English text (the
// engine's own test already holds each parameter to exactly one place).
TEST(SigninOnboardingTextsTest, EveryTextKeepsTheEnglishParameterOrder) {
  // Only the marks {1} to {3} are compared.
  const QRegularExpression marks(QStringLiteral("\\{[1-3]\\}"));
  for (const TextKeyInfo& info : textKeyInfos()) {
    // A text with fewer than two parameters cannot have them out of order.
    if (info.params.size() < 2) continue;
    const QStringList english = matches(marks, textPattern(Language::en, info.key));
    for (Language language : kLanguages) {
      // The whole sequence of marks is compared. An English "{2} … {1}" therefore requires {2}
      // before {1} in every language.
      EXPECT_EQ(matches(marks, textPattern(language, info.key)), english) << where(language, info.name);
    }
  }
}

}  // namespace
}  // namespace ostrel::ui
