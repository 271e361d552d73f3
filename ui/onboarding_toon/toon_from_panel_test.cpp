/*
 * Builds the panel with English texts and inspects it by object name. It checks the title and
 * which widgets exist for each askCountry setting, and the continue label when signed in or out.
 * It also checks that taps reach the Spec's callbacks, and that busy disables the button.
 */
#include "ui/onboarding_toon/toon_from_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;
using testing::hasKey;

const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

class ToonFromPanelTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
};

TEST_F(ToonFromPanelTest, AsksForTheCountryWhenTheFlagIsOn) {
  int picks = 0;
  // askCountry keeps its default of true, so the country field and caption must be present.
  ToonFromPanel panel(english(), {.country = "DE", .signedIn = true, .onPick = [&] { ++picks; }});
  EXPECT_EQ(findByKey<QLabel>(&panel, "toon-title")->text(), "Where are you from?");
  auto* field = findByKey<QAbstractButton>(&panel, "toon-country");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), QString::fromUtf8("I’m from: Germany"));
  EXPECT_EQ(findByKey<QLabel>(&panel, "toon-from-caption")->text(),
            QString::fromUtf8("We’ll pick a fast server near you. You can change it any time."));
  // Emitting clicked directly runs the field's handler, and the counter shows that onPick was
  // called exactly once.
  emit field->clicked();
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(findByKey<QAbstractButton>(&panel, "toon-continue")->text(), "Connect VPN");
}

TEST_F(ToonFromPanelTest, WithoutTheCountryQuestionOnlyReadyToConnect) {
  auto* line = new QLabel("Checking the network…");
  line->setObjectName("toon-network");
  // Without the country question, the field and caption must be absent, and the given line must
  // end up parented to the panel.
  ToonFromPanel panel(english(), {.askCountry = false, .networkLine = line});
  EXPECT_EQ(findByKey<QLabel>(&panel, "toon-title")->text(), "Ready to connect");
  EXPECT_FALSE(hasKey(&panel, "toon-country"));
  EXPECT_FALSE(hasKey(&panel, "toon-from-caption"));
  EXPECT_EQ(line->parentWidget(), &panel) << "the network line stands on top";
}

TEST_F(ToonFromPanelTest, ContinueLabelAndBusy) {
  int continued = 0;
  ToonFromPanel out(english(), {.signedIn = false, .onContinue = [&] { ++continued; }});
  auto* next = findByKey<QAbstractButton>(&out, "toon-continue");
  EXPECT_EQ(next->text(), "Continue to sign-in");
  testing::click(next);
  EXPECT_EQ(continued, 1);
  // Even though signedIn and onContinue are set, busy must leave the button disabled.
  ToonFromPanel busy(english(), {.signedIn = true, .busy = true, .onContinue = [&] { ++continued; }});
  EXPECT_FALSE(findByKey<QAbstractButton>(&busy, "toon-continue")->isEnabled());
}

}  // namespace
}  // namespace ostrel::ui
