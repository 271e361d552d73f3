/*
 * Builds PetApp over a fake store that is already consented and onboarded, with a French-Canadian
 * system locale. It checks three things. Language overrides swap the catalogue and layout
 * direction without rebuilding the gate. Qt's own translations follow the chosen language. The
 * navigator is the global one and sits inside the desktop frame.
 */
#include "ui/app/pet_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "platform/prefs/fake_backend.h"
#include "ui/app/desktop_ui.h"
#include "ui/app/pet_startup_gate.h"
#include "ui/app/testing/fake_startup_screens.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/time_source.h"
#include "ui/l10n/app_localizations.h"
#include "ui/links/deep_link_service.h"
#include "ui/settings/app_language.h"
#include "ui/settings/app_locale.h"

namespace ostrel::ui {
namespace {

class PetAppTest : public testing::QtAppTest {
 protected:
  PetAppTest() {
    savedSystemLocale = systemLocaleSource;
    // A fr-CA system locale, so that with no override the catalogue is French.
    systemLocaleSource = [] { return LocaleCode{"fr", {}, "CA"}; };
    prefs = testing::awaitTask(Preferences::open(std::make_shared<platform::prefs::FakeBackend>(
        platform::prefs::Values{{"consentDecided", true}, {"onboarded", true}})));
  }
  ~PetAppTest() override {
    // Clears the override and restores the locale source so other tests start from the defaults.
    AppLanguage::override.setValue(std::nullopt);
    systemLocaleSource = savedSystemLocale;
  }

  // Replaces the gate's hooks for the test and counts the start-step reads and acknowledgements.
  testing::FakeStartupScreens screens;
  VirtualTime time;
  std::shared_ptr<Preferences> prefs;
  decltype(systemLocaleSource) savedSystemLocale;
};

TEST_F(PetAppTest, TheLanguageOverrideSwapsTextsAndDirectionButNotTheGate) {
  // Makes the fake gate's hooks report a signed-in user, so the gate shows its home page.
  screens.signedIn = true;
  PetApp app(prefs, time);
  EXPECT_EQ(app.title(), "Ostrel · pet");
  EXPECT_EQ(app.localizations().localeName(), "fr") << "no override: the system's language";
  QWidget* home = app.gate()->screen();
  ASSERT_EQ(home->objectName(), "home");
  EXPECT_EQ(&AppLocalizations::of(home), &app.localizations()) << "screens read the root's catalogue";

  struct Case {
    const char* language;
    const char* localeName;
    Qt::LayoutDirection direction;
  };
  // "ar" switches to right-to-left; "zh" is expected to fall back to the English catalogue.
  const Case cases[] = {{"ar", "ar", Qt::RightToLeft}, {"de", "de", Qt::LeftToRight}, {"zh", "en", Qt::LeftToRight}};
  for (const Case& c : cases) {
    AppLanguage::override.setValue(LocaleCode{c.language, {}, {}});
    EXPECT_EQ(app.localizations().localeName(), c.localeName) << c.language;
    EXPECT_EQ(app.layoutDirection(), c.direction) << c.language;
    EXPECT_EQ(home->layoutDirection(), c.direction) << c.language << ": pages follow the root";
    EXPECT_EQ(app.gate()->screen(), home) << c.language << ": the gate was not built again";
  }
  // One start-step read and one acknowledgement across three locale changes show that the gate's
  // initState ran only at construction.
  EXPECT_EQ(screens.startStepReads, 1) << "initState ran once";
  EXPECT_EQ(screens.acknowledgements, 1);
}

TEST_F(PetAppTest, QtsOwnControlsSpeakTheChosenLanguage) {
  PetApp app(prefs, time);
  AppLanguage::override.setValue(LocaleCode{"de", {}, {}});
  // A text of Qt's own dialogs, as its German translation has it.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
  AppLanguage::override.setValue(LocaleCode{"en", {}, {}});
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

TEST_F(PetAppTest, TheNavigatorIsTheGlobalOneInsideTheDesktopFrame) {
  // Checked before and after the app's scope, so the navigator is registered with the key only
  // while the app is alive.
  EXPECT_FALSE(DeepLinkService::navigatorKey.hasCurrentState());
  {
    PetApp app(prefs, time);
    ASSERT_EQ(DeepLinkService::navigatorKey.currentState(), app.navigator());
    EXPECT_EQ(app.navigator()->depth(), 1);
    EXPECT_EQ(app.navigator()->currentRoute()->content(), app.gate());
    EXPECT_EQ(app.frame()->content(), app.navigator());

    app.resize(800, 600);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    // An 800-wide window leaves a margin of 140 on each side of the 520-wide navigator.
    EXPECT_EQ(app.navigator()->geometry(), QRect(140, 0, 520, 600));
    const QImage image = app.grab().toImage();
    // x = 10 lies in the left margin, which shows the frame's background colour.
    EXPECT_EQ(image.pixel(10, 300), 0xFFF4F9FCu);

    // Escape pops the top route, and does nothing with one route.
    app.navigator()->push(new QLabel("settings"));
    testing::pressKey(app.navigator()->currentRoute()->content(), Qt::Key_Escape);
    EXPECT_EQ(app.navigator()->depth(), 1);
    // With only the gate on the stack, Escape leaves the depth at 1.
    testing::pressKey(app.gate(), Qt::Key_Escape);
    EXPECT_EQ(app.navigator()->depth(), 1);
  }
  EXPECT_FALSE(DeepLinkService::navigatorKey.hasCurrentState());
}

}  // namespace
}  // namespace ostrel::ui
