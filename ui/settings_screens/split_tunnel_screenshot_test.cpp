// Screenshots of the split-tunnelling screen for review: without the local
// card and with nothing added; with the card and a few domains; the add
// dialog; the last two in each language of the table.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/settings.h"
#include "ui/settings_screens/split_tunnel_screen.h"
#include "ui/theme/pet_theme.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/testing/right_to_left.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;

// Sets up screenshot runs: build-folder assets, an English app language, the pet theme and the
// screenshot window size, with a blank page pushed under each screen.
class SplitTunnelScreenshotTest : public testing::AccountTestEnv {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    AccountTestEnv::SetUp();
    start();
    awaitTask(Settings::init());
    // Kept in an optional so the language is created after the environment and changed per test
    // with set.
    language.emplace(&nav.navigator, LocaleCode{"en", {}, {}});
    applyPetTheme(&nav.navigator);
    nav.navigator.resize(testing::kScreenshotWindowSize);
    (void)nav.navigator.push(new QWidget);
  }
  void TearDown() override {
    nav.navigator.popUntilFirst();
    QCoreApplication::processEvents();
    Settings::_resetForTests();
    AccountTestEnv::TearDown();
  }
  void shoot(const QString& name) { EXPECT_TRUE(testing::takeScreenshot(nav.navigator, name)); }

  testing::TestNavigator nav;
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
};

// No country or domain is set before the push.
TEST_F(SplitTunnelScreenshotTest, EmptyWithoutTheLocalCard) {
  (void)nav.navigator.push(new SplitTunnelScreen);
  shoot("split_empty");
}

// The cases taken in each language of the table.
class SplitTunnelShotsTest : public SplitTunnelScreenshotTest,
                             public ::testing::WithParamInterface<testing::ShotLanguage> {
 protected:
  // named adds the language to the shot name, so each language gets its own files.
  void shoot(const char* name) { SplitTunnelScreenshotTest::shoot(GetParam().named(name)); }
};

// "RU" brings up the local card, and the long third domain shows how a row elides a name.
TEST_P(SplitTunnelShotsTest, TheLocalCardDomainsAndTheDialog) {
  language->set({GetParam().code, {}, {}});
  awaitTask(Account::setCountry("RU"));
  Settings::splitDomains.setValue(
      {"bank.example.com", "gosuslugi.example", "a-very-long-subdomain.of.a-long-domain.example"});
  auto* screen = new SplitTunnelScreen;
  (void)nav.navigator.push(screen);
  shoot("split_local_and_domains");
  // The flow is left unawaited, so the dialog stays open for the shot with a typed address in it.
  auto flow = screen->_addDomain();
  auto* field = nav.navigator.currentRoute()->content()->findChild<QLineEdit*>("split-add-field");
  field->setText("https://Shop.Example/cart");
  shoot("split_add_dialog");
  // The dialog is popped before teardown.
  nav.navigator.pop();
}

// Creates one instance per entry of kShotLanguages, named by shotLanguageName.
INSTANTIATE_TEST_SUITE_P(Languages, SplitTunnelShotsTest, ::testing::ValuesIn(testing::kShotLanguages),
                         testing::shotLanguageName);

}  // namespace
}  // namespace ostrel::ui
