/*
 * Tests the consent sheet through a test navigator with an English LocalizationScope, a 420×720
 * size and one pushed page, so the sheet always opens as the second route. open starts
 * showToonConsentSheet, advances virtual time through the rise animation and returns the sheet,
 * and result drains events and then awaits the stored task. The cases check the texts and sizes,
 * that only accept answers true, that the links open pages without closing the sheet, the gap
 * below accept for several insets, and the sheet options for both palettes.
 */
#include "ui/onboarding_toon/toon_consent_sheet.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QVariantMap>

#include "platform/engine/plugin_channel.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/onboarding_toon/toon_sheet_parts.h"
#include "ui/records/deployment_settings.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;

class ToonConsentSheetTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    launcher.SetMethod("launchUrl", [this](const QVariant& arguments) {
      opened.append(arguments.toMap().value("url").toString());
      return platform::engine::PluginResult::Value(true);
    });
    installPluginChannel("url_launcher", &launcher);
    // The scope supplies the catalogue; without it the sheet's build would never run.
    new LocalizationScope(&navigator, lookupAppLocalizations({"en", {}, {}}));
    navigator.resize(420, 720);
    // A base route, so the depth is 1 before any sheet opens.
    navigator.push(new QWidget);
    navigator.show();
  }
  void TearDown() override {
    installPluginChannel("url_launcher", nullptr);
    // Undoes the web host override set by the links test.
    DeploymentSettings::restoreDefaults();
  }

  ToonConsentSheet* open() {
    // The task is kept in answer so that result can await it after the sheet has closed.
    answer.emplace(showToonConsentSheet(navigator.currentRoute()->content(), ToonPalette(false)));
    // Advancing by the rise duration finishes the opening animation before the sheet is looked up.
    nav.time.advance(BottomSheetOptions::kRiseDuration);
    QCoreApplication::processEvents();
    return navigator.currentRoute()->findChild<ToonConsentSheet*>();
  }
  bool result() {
    QCoreApplication::processEvents();
    // Moves the task out of the optional; the next open replaces it, so each open is paired with
    // one result.
    return testing::awaitTask(std::move(*answer));
  }

  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  platform::engine::PluginChannel launcher;
  QStringList opened;
  std::optional<QCoro::Task<bool>> answer;
};

TEST_F(ToonConsentSheetTest, ShowsWhatIsCollectedInPlainText) {
  ToonConsentSheet* sheet = open();
  ASSERT_NE(sheet, nullptr);
  QStringList texts;
  for (QLabel* label : sheet->findChildren<QLabel*>()) {
    // Every label must be plain text, so translated strings are never parsed as markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    texts << label->text();
  }
  const char* expected[] = {
      "What we collect",
      "Ostrel never sees what you do through the VPN. To keep the app working and getting better, we count how it's "
      "used and which ad brought you here.",
      "Never: websites you visit, your traffic through the VPN, Wi-Fi names, passwords or QR code contents",
      "Usage stats and crash reports",
      "Google Firebase. No network names or addresses.",
      "Ad measurement",
      "Tenjin. Your device’s advertising ID and where the app was installed from.",
  };
  for (const char* text : expected) EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  EXPECT_EQ(findByKey<QAbstractButton>(sheet, "toon-consent-sheet-terms")->text(), "Terms of Service");
  EXPECT_EQ(findByKey<QAbstractButton>(sheet, "toon-consent-sheet-privacy")->text(), "Privacy Policy");
  EXPECT_EQ(findByKey<QAbstractButton>(sheet, "toon-consent-sheet-accept")->text(), "Accept and continue");
  EXPECT_EQ(findByKey<QAbstractButton>(sheet, "toon-consent-sheet-cancel")->text(), "Cancel");
  QAccessibleInterface* title = QAccessible::queryAccessibleInterface(findByKey<QLabel>(sheet, "toon-sheet-title"));
  EXPECT_EQ(title->role(), QAccessible::Heading);
  EXPECT_EQ(title->text(QAccessible::Name), "What we collect");
  // Link buttons must be at least 44 high, and accept exactly its 60 minimum.
  EXPECT_GE(findByKey<QAbstractButton>(sheet, "toon-consent-sheet-terms")->height(), 44);
  EXPECT_EQ(findByKey<QAbstractButton>(sheet, "toon-consent-sheet-accept")->height(), 60);
}

TEST_F(ToonConsentSheetTest, AnswersTrueOnlyForAccept) {
  struct Case {
    const char* name;
    std::function<void(ToonConsentSheet*)> close;
    bool accepted;
  };
  const Case cases[] = {
      {"accept", [](ToonConsentSheet* s) { testing::click(findByKey<QWidget>(s, "toon-consent-sheet-accept")); }, true},
      {"cancel", [](ToonConsentSheet* s) { testing::click(findByKey<QWidget>(s, "toon-consent-sheet-cancel")); }, false},
      {"barrier", [this](ToonConsentSheet*) { testing::click(navigator.currentRoute(), QPoint(210, 5)); }, false},
      {"back", [this](ToonConsentSheet*) { navigator.maybePop(); }, false},
  };
  // Each case opens a fresh sheet; a depth back at 1 shows that the sheet's route was popped.
  for (const Case& c : cases) {
    ToonConsentSheet* sheet = open();
    ASSERT_NE(sheet, nullptr) << c.name;
    c.close(sheet);
    EXPECT_EQ(result(), c.accepted) << c.name;
    EXPECT_EQ(navigator.depth(), 1) << c.name;
  }
}

TEST_F(ToonConsentSheetTest, LinksOpenTheWebHostsPagesAndLeaveTheSheetOpen) {
  DeploymentSettings settings;
  settings.webHost = "web.example.test";
  DeploymentSettings::overrideForTests(settings);
  ToonConsentSheet* sheet = open();
  testing::click(findByKey<QWidget>(sheet, "toon-consent-sheet-terms"));
  testing::click(findByKey<QWidget>(sheet, "toon-consent-sheet-privacy"));
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, (QStringList{"https://web.example.test/terms/", "https://web.example.test/privacy/"}));
  // Depth 2 is the base page plus the sheet.
  EXPECT_EQ(navigator.depth(), 2) << "the sheet stays";
  testing::click(findByKey<QWidget>(sheet, "toon-consent-sheet-accept"));
  EXPECT_TRUE(result());
}

TEST_F(ToonConsentSheetTest, AcceptKeepsClearOfTheBottomInset) {
  // Pairs of inset and expected gap, following max(inset, 14) + 4: both 0 and 5 give 18, and 34
  // gives 38.
  const std::pair<double, int> cases[] = {{0, 18}, {5, 18}, {34, 38}};
  for (const auto& [inset, gap] : cases) {
    navigator.setProperty("toonViewPadding", QVariant::fromValue(QMarginsF(0, 0, 0, inset)));
    ToonConsentSheet* sheet = open();
    auto* accept = findByKey<QWidget>(sheet, "toon-consent-sheet-accept");
    const QWidget* bottomSheet = navigator.currentRoute()->findChild<QWidget*>("bottomSheet");
    // Distance from accept's bottom edge to the bottom sheet's bottom edge.
    const int below = bottomSheet->height() - (accept->mapTo(bottomSheet, QPoint(0, 0)).y() + accept->height());
    EXPECT_EQ(below, gap) << inset;
    // Closes with back so that each open still gets its one awaited result.
    navigator.maybePop();
    EXPECT_FALSE(result());
  }
}

TEST_F(ToonConsentSheetTest, SheetsAreTheCartoonsOwn) {
  for (const bool dark : {false, true}) {
    const BottomSheetOptions options = toonSheetOptions(ToonPalette(dark), 0.92);
    EXPECT_FALSE(options.showDragHandle);
    EXPECT_FALSE(options.enableDrag);
    EXPECT_EQ(options.topRadius, 30);
    EXPECT_EQ(options.maxHeightFactor, 0.92);
    // The barrier colour is the same for both palettes; only the sheet colour differs.
    EXPECT_EQ(options.barrierColor, QColor(0, 0, 0, 0x8A));
    EXPECT_EQ(options.color.rgba(), dark ? 0xFF141A2Eu : 0xFFFFF7ECu);
  }
}

}  // namespace
}  // namespace ostrel::ui
