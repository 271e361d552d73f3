/*
 * Tests the TV root on a fresh fake preferences store, with the start-up gate hook saying signed
 * out and the system locale set to Canadian French. The cases check that the navigator is
 * registered and released, that the gate opens on the consent screen, the theme, and filling the
 * window. They also check that Escape pops from any focus, and that the catalogue, text direction
 * and Qt's own texts follow the system and the language override.
 */
#include "ui/tv/tv_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/time_source.h"
#include "ui/l10n/app_localizations.h"
#include "ui/links/deep_link_service.h"
#include "ui/settings/app_language.h"
#include "ui/settings/app_locale.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_consent_screen.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_startup_gate.h"

namespace ostrel::ui {
namespace {

// The TV root on a fresh profile (the consent first), signed out, the system
// speaking Canadian French.
class TvAppTest : public testing::QtAppTest {
 protected:
  // The hooks are saved here and restored in the destructor.
  TvAppTest() {
    savedLoggedIn = TvStartupGateHooks::loggedIn;
    TvStartupGateHooks::loggedIn = [] { return false; };
    savedSystemLocale = systemLocaleSource;
    systemLocaleSource = [] { return LocaleCode{"fr", {}, "CA"}; };
    // awaitTask runs the store's opening to completion before any test body.
    prefs = testing::awaitTask(Preferences::open(std::make_shared<platform::prefs::FakeBackend>()));
  }
  ~TvAppTest() override {
    // The override is cleared so the next test starts from the system locale.
    AppLanguage::override.setValue(std::nullopt);
    systemLocaleSource = savedSystemLocale;
    TvStartupGateHooks::loggedIn = savedLoggedIn;
  }

  VirtualTime time;
  std::shared_ptr<Preferences> prefs;
  decltype(systemLocaleSource) savedSystemLocale;
  std::function<bool()> savedLoggedIn;
};

TEST_F(TvAppTest, TheRootHoldsTheGateOnTheGlobalNavigatorInTheTvLook) {
  // The key holding no state before and after the block shows the app registers its navigator and
  // releases it when destroyed.
  EXPECT_FALSE(DeepLinkService::navigatorKey.hasCurrentState());
  {
    TvApp app(prefs, time);
    EXPECT_EQ(app.title(), "Ostrel");
    ASSERT_EQ(DeepLinkService::navigatorKey.currentState(), app.navigator());
    EXPECT_EQ(app.navigator()->depth(), 1);
    EXPECT_EQ(app.navigator()->currentRoute()->content(), app.gate());
    EXPECT_NE(qobject_cast<TvConsentScreen*>(app.gate()->screen()), nullptr);
    EXPECT_EQ(app.palette().color(QPalette::Window), QColor::fromRgba(tvColors::page));

    app.resize(1280, 720);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    // The navigator covers the whole 1280 × 720 window.
    EXPECT_EQ(app.navigator()->geometry(), QRect(0, 0, 1280, 720)) << "no desktop frame around it";
  }
  EXPECT_FALSE(DeepLinkService::navigatorKey.hasCurrentState());
}

TEST_F(TvAppTest, TheBackKeyPopsWhereverTheFocusIs) {
  TvApp app(prefs, time);
  app.resize(1280, 720);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  auto* page = new QWidget;
  auto* button = new TvButton("Devices", [] {}, {.key = "devices"}, page);
  app.navigator()->push(page);
  button->setFocus();
  // Escape pressed on a button inside the pushed page still pops it, back to depth 1.
  testing::pressKey(button, Qt::Key_Escape);
  EXPECT_EQ(app.navigator()->depth(), 1);
  // With the first page alone, back leaves it where it is.
  testing::pressKey(app.gate(), Qt::Key_Escape);
  EXPECT_EQ(app.navigator()->depth(), 1);
}

TEST_F(TvAppTest, TheLanguageFollowsTheSystemAndTheOverride) {
  TvApp app(prefs, time);
  // The system's fr-CA yields the "fr" catalogue.
  EXPECT_EQ(app.localizations().localeName(), "fr");
  QWidget* consent = app.gate()->screen();
  EXPECT_EQ(&AppLocalizations::of(consent), &app.localizations());
  const struct {
    const char* language;
    const char* localeName;
    Qt::LayoutDirection direction;
  } cases[] = {{"fa", "fa", Qt::RightToLeft}, {"vi", "vi", Qt::LeftToRight}, {"zh", "en", Qt::LeftToRight}};
  for (const auto& c : cases) {
    AppLanguage::override.setValue(LocaleCode{c.language, {}, {}});
    EXPECT_EQ(app.localizations().localeName(), c.localeName) << c.language;
    EXPECT_EQ(consent->layoutDirection(), c.direction) << c.language;
  }
  // Qt's own texts follow too.
  AppLanguage::override.setValue(LocaleCode{"de", {}, {}});
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
}

}  // namespace
}  // namespace ostrel::ui
