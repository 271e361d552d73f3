/*
 * Drives the settings screen inside a test navigator against a stub Windows service pipe, checking
 * the blocked-bytes counter in several catalogues, the country card and its picker, and the
 * tracker switch. SetUp signs in, puts an English localization scope and the pet theme on the
 * navigator, and pushes an opener page. It then starts a stub service that answers "isRunning"
 * with true and any other method with a reload result. requests() counts what the stub received,
 * so a count of 2 means one isRunning question plus one reload; open() pushes a fresh
 * SettingsScreen and flushes events.
 */
#include "ui/settings_screens/settings_screen.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "ui/account/testing/account_test_env.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/json.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/settings.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::StubPipeServer;
using testing::awaitTask;
using testing::findByKey;
using testing::runLoopUntil;

class OlderSettingsScreenTest : public testing::AccountTestEnv {
 protected:
  static void SetUpTestSuite() {
    AccountTestEnv::SetUpTestSuite();
    testing::useTemporaryOstrelRoot();
  }
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    awaitTask(Settings::init());
    signIn("acc-1", "tok", "vless://a@a.example?pbk=K");
    // The scope is kept in a field so a test can swap its catalogue with setCatalogue while
    // screens are built under it.
    scope = new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    applyPetTheme(&nav.navigator);
    nav.navigator.resize(420, 720);
    nav.navigator.show();
    // The screen is pushed on top of this opener, so popping a screen returns to a live page
    // instead of an empty stack.
    auto* opener = new QWidget;
    opener->setObjectName("profile");
    (void)nav.navigator.push(opener);
    service = std::make_unique<StubPipeServer>(windowsServicePipePath());
    // A request that does not parse, or parses to something other than an object, yields the
    // method "" and gets the reload answer. Every answer is a single JSON line ending in a
    // newline.
    service->serve([](int fd, StubPipeServer& s) {
      const Json request = Json::parse(s.readRequest(fd).toStdString(), nullptr, false);
      const std::string method = request.is_object() ? request.value("method", "") : "";
      StubPipeServer::writeAll(fd, method == "isRunning" ? "{\"ok\":true,\"result\":true}\n"
                                                         : "{\"ok\":true,\"result\":{\"configGeneration\":2}}\n");
    });
  }
  void TearDown() override {
    // Pages are popped and pending events run before the stub is stopped and Settings reset, so
    // nothing from this test reaches the next one.
    nav.navigator.popUntilFirst();
    QCoreApplication::processEvents();
    service.reset();
    Settings::_resetForTests();
    AccountTestEnv::TearDown();
  }
  SettingsScreen& open() {
    screen = new SettingsScreen;
    (void)nav.navigator.push(screen);
    QCoreApplication::processEvents();
    return *screen;
  }
  // Reads the subtitle label inside the country card. When a country is set, the tests expect its
  // name on a line of its own above the explanation.
  QString countryText() {
    return findByKey<QWidget>(screen, "privacy-settings-country")->findChild<QLabel*>("settings-card-subtitle")->text();
  }
  // Counts every request line the stub received, whatever its method.
  int requests() { return service->requests().size(); }

  testing::TestNavigator nav;
  LocalizationScope* scope = nullptr;
  // A QPointer, so it reads null once a popped screen has been destroyed.
  QPointer<SettingsScreen> screen;
  std::unique_ptr<StubPipeServer> service;
};

// Each case sets the catalogue and byte count before opening, so the label is built from them. For
// example, 1024 bytes in English shows "1.0 KB" and 1536 in French shows "1.5 ko", each in that
// catalogue's units. The last part changes the value after opening and expects the open label to
// follow: 2048 shows "2.0 KB".
TEST_F(OlderSettingsScreenTest, TheBlockedCounterInTheCataloguesUnits) {
  struct Case {
    const char16_t* language;
    qint64 bytes;
    QString shown;
  };
  for (const Case& c : {Case{u"en", 0, "0 B"}, Case{u"en", 1024, "1.0 KB"}, Case{u"fr", 1536, "1.5 ko"},
                        Case{u"ru", 1048576, "1.0 МБ"}}) {
    SCOPED_TRACE(c.shown.toStdString());
    scope->setCatalogue(lookupAppLocalizations(LocaleCode::fromName(c.language)));
    Settings::blockedBytes.setValue(c.bytes);
    open();
    EXPECT_EQ(findByKey<QLabel>(screen, "privacy-settings-blocked-count")->text(), c.shown);
    // Popped so the next case builds a new screen under its own catalogue.
    nav.navigator.pop();
  }
  scope->setCatalogue(lookupAppLocalizations(LocaleCode::fromName(u"en")));
  open();
  Settings::blockedBytes.setValue(2048);
  EXPECT_EQ(findByKey<QLabel>(screen, "privacy-settings-blocked-count")->text(), "2.0 KB");
}

TEST_F(OlderSettingsScreenTest, TheCountryCardAndItsPicker) {
  open();
  // With no country set yet, the subtitle is only the explanation.
  EXPECT_EQ(countryText(), "Used for payment methods and which local sites stay outside the VPN");
  // The open card takes the new country without being reopened.
  awaitTask(Account::setCountry("RU"));
  EXPECT_EQ(countryText(), "Russia\nUsed for payment methods and which local sites stay outside the VPN");
  // Closing the picker without a choice sends nothing.
  testing::click(findByKey<QWidget>(screen, "privacy-settings-country"));
  ASSERT_EQ(nav.stack().back(), "country-picker");
  nav.navigator.pop();
  QCoreApplication::processEvents();
  // Waits the full 200 ms and expects no request at all to reach the service.
  EXPECT_FALSE(runLoopUntil([&] { return requests() > 0; }, std::chrono::milliseconds(200)));
  // A choice reloads the running tunnel.
  testing::click(findByKey<QWidget>(screen, "privacy-settings-country"));
  // Completing the picker's route with "TR" stands for a choice. Two requests, isRunning then
  // reload, show that the running tunnel was reloaded.
  completeOwnRoute(nav.navigator.currentRoute()->content(), QStringLiteral("TR"));
  ASSERT_TRUE(runLoopUntil([&] { return requests() == 2; }));
}

TEST_F(OlderSettingsScreenTest, TheTrackerSwitchStoresAndReloads) {
  open();
  // The switch starts on, following the stored setting. One click stores false and leads to the
  // isRunning and reload pair.
  auto* flip = findByKey<PetSwitch>(screen, "privacy-settings-trackers-switch");
  EXPECT_TRUE(flip->value());
  flip->click();
  ASSERT_TRUE(runLoopUntil([&] { return requests() == 2; }));
  EXPECT_FALSE(Settings::blockTrackers.value());
  EXPECT_FALSE(flip->value());
}

}  // namespace
}  // namespace ostrel::ui
