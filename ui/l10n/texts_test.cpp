// The texts themselves: English texts with parameters, and the rules that every
// language keeps (names, marks, digits, the percent sign).
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/text_table.h"

namespace ostrel::ui {
namespace {

// U+2011, the non-breaking hyphen.
const QChar kNonBreakingHyphen(0x2011);

// Only the language code is passed; the script and region are left empty.
const AppLocalizations& catalogueOf(Language language) { return lookupAppLocalizations({languageCode(language), {}, {}}); }

std::string where(const TextKeyInfo& info, Language language) {
  return std::string(info.name) + "/" + languageCode(language).toStdString();
}

// Looks a key up by name at run time, so the test still compiles when that key is not in the key
// list. Returns none in that case.
std::optional<TextKey> keyNamed(const char* name) {
  for (const TextKeyInfo& info : textKeyInfos()) {
    if (std::string_view(info.name) == name) return info.key;
  }
  return std::nullopt;
}

TEST(TextsTest, EnglishTexts) {
  const AppLocalizations& en = lookupAppLocalizations({"en", {}, {}});
  // "{2}" passed as an argument stays "{2}", because arguments are not rescanned.
  // addDeviceConfirmTitle shows one text filled with another, and tvApproveDoneTitle takes a
  // QVariant, here an integer.
  const std::pair<QString, const char*> cases[] = {
      {en.winTrayTooltip("Connected"), "Ostrel — Connected"},
      {en.winTrayTooltip(en.winTrafficBlocked()), "Ostrel — Internet blocked by kill switch"},
      {en.windowsUpdateDownloading(99), "Downloading… 99%"},
      {en.errorWithMsg("x"), "Error: x"},
      {en.petLocationBusyToast("{2}", "NL"), "{2} is overloaded right now — connected via NL"},
      {en.petLocationBusyToast("🇩🇪 Germany", "🇳🇱 Netherlands"), "🇩🇪 Germany is overloaded right now — connected via 🇳🇱 Netherlands"},
      {en.petLocationNow("{1}"), "Now: {1}"},
      {en.winTrafficBlocked(), "Internet blocked by kill switch"},
      {en.petLocationFree(), "free"},
      {en.petLocationBusy(), "busy"},
      {en.devicesAllowed(1000), "Your plan is active on up to 1000 device(s) at a time."},
      {en.addDeviceLimitFull(0), "Your plan covers 0 devices and all of them are in use. Remove one to make room."},
      {en.addDeviceConfirmTitle(en.addDeviceUnnamed()), "Allow “New device” to sign in to your account?"},
      {en.addDeviceDoneTitle("Pixel 8"), "Pixel 8 is signed in"},
      {en.tvApproveDoneTitle(QVariant(42)), "42 is signed in"},
      {en.desktopApproveRetry("New code"), "This code no longer works. Click “New code” on the computer and scan it again."},
      {en.desktopApproveCode("K7"), "The computer screen should show code K7."},
      {en.addDeviceExpiresIn("4:05"), "Code expires in 4:05"},
      {en.windowsUpdateAvailableBody("2.4.1"), "Ostrel 2.4.1 is ready to install."},
      {en.windowsUpdateRequiredBody("3.0"), "This version is no longer supported. Install Ostrel 3.0 to keep using the VPN."},
      {en.petLocationFallbackToast("A", "B"), "A: servers aren't responding right now. Connected via B — we'll switch back as soon as they're up."},
      {en.petLocationFallbackSub("🇫🇮 Finland"), "temporarily via 🇫🇮 Finland"},
      {en.v3CheckupNetWifi(), "Wi\u2011Fi"},
      {en.petSwitchLimitTipNetwork(), "Switch from Wi\u2011Fi to mobile data, or the other way round"},
      {en.priorityWifi(), "Public Wi-Fi protection"},
      {en.countryTurkey(), "Türkiye"},
      {en.v3OnbEmailTitle(), "Can Moki write to you?"},
      {en.v3OnbEmailAccept(), "Yes, write to me"},
      {en.v3OnbFromSignIn(), "Continue to sign-in"},
      {en.v3OnbFinish(), "Finish"},
  };
  // Expected strings hold emoji, curly quotes and U+2011, so they are decoded as UTF-8.
  for (const auto& [answer, expected] : cases) EXPECT_EQ(answer, QString::fromUtf8(expected));
  // Only the opening sentence is fixed exactly; the rest is checked loosely below.
  EXPECT_TRUE(en.deviceLimitBlockedBody(3).startsWith(u"This device isn't active because your plan allows 3 at a time. "));
  EXPECT_TRUE(en.deviceLimitBlockedBody(3).contains(u"remove", Qt::CaseInsensitive));
}

TEST(TextsTest, DigitsAndPercentSignFollowEachLanguage) {
  // Arabic and Persian put U+066A after the number, Turkish puts % before it, and German, Spanish
  // and French separate it from the number.
  const std::pair<Language, const char*> percent[] = {
      {Language::ar, "42٪"}, {Language::fa, "42٪"}, {Language::tr, "%42"}, {Language::de, "42 %"}, {Language::es, "42 %"},
      {Language::fr, "42 %"}, {Language::en, "42%"}, {Language::id, "42%"}, {Language::pt, "42%"}, {Language::ru, "42%"},
      {Language::vi, "42%"}};
  for (const auto& [language, expected] : percent) {
    const AppLocalizations& c = catalogueOf(language);
    EXPECT_TRUE(c.windowsUpdateDownloading(42).contains(QString::fromUtf8(expected))) << c.localeName().toStdString();
    EXPECT_TRUE(c.devicesAllowed(1000).contains(u"1000")) << c.localeName().toStdString();
    EXPECT_TRUE(c.deviceLimitBlockedBody(1000).contains(u"1000")) << c.localeName().toStdString();
    // Every language must write the limit in this title with the ASCII digit 3.
    EXPECT_TRUE(c.petSwitchLimitTitle().contains(u'3')) << c.localeName().toStdString();
  }
  // Digits stay ASCII in every text, Arabic and Persian included.
  const QRegularExpression localDigits(QStringLiteral("[\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]"));
  // Confirms that the pattern really matches a Persian digit, so the negative checks below cannot
  // pass by matching nothing.
  ASSERT_TRUE(QStringLiteral("۳").contains(localDigits));
  for (const TextKeyInfo& info : textKeyInfos()) {
    for (Language language : kLanguages) {
      EXPECT_FALSE(textPattern(language, info.key).contains(localDigits)) << where(info, language);
    }
  }
}

TEST(TextsTest, NamesStayAsEveryLanguageWritesThem) {
  // Russian, Arabic and Persian write the mascot's name in their own script; every other language
  // keeps "Moki".
  const std::pair<Language, const char*> moki[] = {{Language::ru, "Моки"}, {Language::ar, "موكي"}, {Language::fa, "موکی"}};
  for (const TextKeyInfo& info : textKeyInfos()) {
    const QString english = textPattern(Language::en, info.key);
    for (Language language : kLanguages) {
      const QString text = textPattern(language, info.key);
      // Wherever the English text names Ostrel, every language must keep that Latin spelling.
      if (english.contains(u"Ostrel")) {
        EXPECT_TRUE(text.contains(u"Ostrel")) << where(info, language);
      }
      if (!english.contains(u"Moki")) continue;
      QString name = QStringLiteral("Moki");
      for (const auto& [lang, local] : moki) {
        if (lang == language) name = QString::fromUtf8(local);
      }
      // The cartoon onboarding's Persian texts may keep the Latin spelling.
      const bool latinAllowed = language == Language::fa && std::string_view(info.name).starts_with("v3Onb");
      EXPECT_TRUE(text.contains(name) || (latinAllowed && text.contains(u"Moki"))) << where(info, language);
      // Where a local spelling is required, the Latin one must not appear alongside it.
      if (name != u"Moki" && !latinAllowed) {
        EXPECT_FALSE(text.contains(u"Moki")) << where(info, language);
      }
    }
  }
}

// Portuguese names the product with its article ("o Ostrel", "do Ostrel"),
// except where the name stands alone as a title.
TEST(TextsTest, PortugueseTextsPutTheArticleBeforeOstrel) {
  // The lookbehind accepts "Ostrel" only after "o", "O", "do", "no", "ao" or "pelo" followed by a
  // space. Any other occurrence counts as bare.
  const QRegularExpression bare(QStringLiteral("(?<!\\b[Oo] |\\b[dn]o |\\bao |\\bpelo )Ostrel"));
  ASSERT_TRUE(bare.isValid());
  // These two assertions check the pattern itself, so a broken pattern cannot make the loop pass.
  ASSERT_TRUE(QStringLiteral("Abrir Ostrel").contains(bare));
  ASSERT_FALSE(QStringLiteral("Sair do Ostrel e abrir o Ostrel").contains(bare));
  for (const TextKeyInfo& info : textKeyInfos()) {
    const QString text = textPattern(Language::pt, info.key);
    // The bare name and "Ostrel — " titles stand alone, so they are exempt from the article rule.
    if (text == u"Ostrel" || text.startsWith(u"Ostrel — ")) continue;
    EXPECT_FALSE(text.contains(bare)) << info.name << ": " << text.toStdString();
  }
}

// Wi‑Fi takes the non-breaking hyphen in exactly two texts; the others write
// the ordinary one.
TEST(TextsTest, OnlyTheTwoNetworkTextsWriteWiFiWithANonBreakingHyphen) {
  const auto wifi = {TextKey::v3CheckupNetWifi, TextKey::petSwitchLimitTipNetwork};
  for (const TextKeyInfo& info : textKeyInfos()) {
    // For any other key, the non-breaking hyphen must not appear at all.
    const bool nonBreaking = std::find(wifi.begin(), wifi.end(), info.key) != wifi.end();
    for (Language language : kLanguages) {
      const QString text = textPattern(language, info.key);
      if (!nonBreaking) {
        EXPECT_FALSE(text.contains(kNonBreakingHyphen)) << where(info, language);
        continue;
      }
      EXPECT_FALSE(text.contains(u"Wi-Fi")) << where(info, language);
      // A language that writes the word at all (German says WLAN) writes it unbroken.
      if (text.contains(u"Wi")) {
        EXPECT_TRUE(text.contains(u"Wi\u2011Fi")) << where(info, language);
      }
    }
  }
  // English must carry the hyphen, so the rule above cannot be met by texts that simply lack "Wi".
  EXPECT_TRUE(textPattern(Language::en, TextKey::v3CheckupNetWifi).contains(kNonBreakingHyphen));
  EXPECT_TRUE(textPattern(Language::en, TextKey::petSwitchLimitTipNetwork).contains(kNonBreakingHyphen));
}

// Pieces that the screens join with other text keep their joining blanks, and
// texts that quote another text's label quote it as that language shows it.
TEST(TextsTest, JoinedPiecesAndQuotedLabelsAgreeInEveryLanguage) {
  for (const TextKeyInfo& info : textKeyInfos()) {
    const QString english = textPattern(Language::en, info.key);
    for (Language language : kLanguages) {
      const QString text = textPattern(language, info.key);
      // A leading or trailing blank matches English exactly, so joined pieces keep their spacing.
      EXPECT_EQ(text.endsWith(u' '), english.endsWith(u' ')) << where(info, language);
      EXPECT_EQ(text.startsWith(u' '), english.startsWith(u' ')) << where(info, language);
    }
  }
  const std::pair<TextKey, std::optional<TextKey>> quotes[] = {
      {TextKey::winTrayHintBody, TextKey::winTrayQuit},
      {TextKey::addDeviceBody, keyNamed("loginWithOtherDevice")},
  };
  for (const auto& [quoting, quoted] : quotes) {
    if (!quoted) continue;  // the quoted label's group is not in this build
    for (Language language : kLanguages) {
      // The quoting text must contain the quoted label's text in the same language.
      EXPECT_TRUE(textPattern(language, quoting).contains(textPattern(language, *quoted)))
          << where(textKeyInfo(quoting), language) << " should quote " << textKeyInfo(*quoted).name;
    }
  }
}

}  // namespace
}  // namespace ostrel::ui
