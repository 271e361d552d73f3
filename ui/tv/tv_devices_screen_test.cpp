/*
 * Drives the TV devices screen against a loopback backend. Each test opens the screen with a
 * canned device list, waits until loading ends, and then finds labels, icons, buttons and dialogs
 * by object key. The fixture signs in, attaches a recording analytics sink, applies the TV theme
 * and an English localization scope, and pushes a plain home route, so the screen lands as the
 * second route. The removal test holds the delete reply behind a gate so it can look at the screen
 * mid-request, then opens the gate and checks the snack, the posted body, the analytics event and
 * the reload.
 */
#include "ui/tv/tv_devices_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "ui/account/account.h"
#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_snack.h"
#include "ui/tv/tv_theme.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;
using testing::LoopbackReply;
using testing::runLoopUntil;

// Three devices under a limit of 3: the current TV, an active laptop that can be removed, and an
// inactive device whose name is only spaces, which the rows test expects to be shown as "Devices".
constexpr char kList[] = R"({"limit":3,"tier":"pro","devices":[
  {"device_id":"d-this","name":"Living Room TV","active":true,"current":true},
  {"device_id":"d-2","name":"Work laptop","active":true},
  {"device_id":"d-3","name":"  ","active":false}]})";

// The TV devices in English at 1280 × 720 over the loopback backend, signed
// in with a limit of 3, with a recording analytics sink.
class TvDevicesScreenTest : public testing::SignInLoopbackTest {
 protected:
  // The home route is pushed last, so the devices screen opened later becomes the second route and
  // a dialog over it the third.
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    signIn();
    Analytics::attachTestSink(&sink);
    Tv::applyTheme(&navigator);
    // The scope is parented to the navigator, so every screen pushed on it builds with the English
    // catalogue.
    new LocalizationScope(&navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    navigator.resize(1280, 720);
    auto* home = new QWidget;
    home->setObjectName("tv-home");
    navigator.push(home);
    navigator.show();
    navigator.activateWindow();
  }
  void TearDown() override {
    Analytics::attachTestSink(nullptr);
    SignInLoopbackTest::TearDown();
  }

  // The list answers every GET, so a reload after a removal gets the same three devices. Returns
  // null when loading never ends, and each caller asserts against that.
  TvDevicesScreen* open(bool blocked, const QByteArray& list = kList) {
    primary.always("GET", "/api/devices", LoopbackReply::json(200, list));
    screen = new TvDevicesScreen(blocked);
    navigator.push(screen);
    return runLoopUntil([&] { return !screen->loading(); }) ? screen : nullptr;
  }
  QString text(const QString& key) { return findByKey<QLabel>(screen, key)->text(); }
  QWidget* row(const QString& id) { return findByKey<QWidget>(screen, "tv-device-" + id); }
  // Empty when no snack is showing or the shown widget is not a label.
  QString snack() {
    auto* shown = qobject_cast<QLabel*>(tvSnackShown(screen));
    return shown ? shown->text() : QString();
  }
  TvButton* removeButton(const QString& id) { return findByKey<TvButton>(screen, "tv-device-remove-" + id); }

  testing::RecordingSink sink;
  NavigatorKey key;
  Navigator navigator{&key, clock};
  TvDevicesScreen* screen = nullptr;
};

TEST_F(TvDevicesScreenTest, TheHeaderFollowsTheFormAndTheRowsTellEachDevice) {
  ASSERT_NE(open(false), nullptr);
  EXPECT_EQ(text("tv-devices-header"), "Your plan is active on up to 3 device(s) at a time.");
  const struct {
    const char* id;
    const char* name;
    Icon icon;
    bool removable;
  } rows[] = {{"d-this", "Living Room TV", Icon::tv, false},
              {"d-2", "Work laptop", Icon::device, true},
              {"d-3", "Devices", Icon::device, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    QWidget* card = row(r.id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(findByKey<QLabel>(card, "tv-device-name")->text(), r.name);
    EXPECT_EQ(findByKey<QLabel>(card, "tv-device-icon")->property("icon").toInt(), static_cast<int>(r.icon));
    // A row has either a lock or a remove button, never both. The current device is the locked
    // one.
    EXPECT_EQ(testing::hasKey(card, "tv-device-lock"), !r.removable);
    EXPECT_EQ(testing::hasKey(card, QStringLiteral("tv-device-remove-") + r.id), r.removable);
  }
  EXPECT_EQ(findByKey<QLabel>(row("d-this"), "tv-device-this")->text(), "This device · ");
  EXPECT_EQ(findByKey<QLabel>(row("d-this"), "tv-device-activity")->text(), "Active");
  EXPECT_EQ(findByKey<QLabel>(row("d-3"), "tv-device-activity")->text(), "Not active");
  // The first device that can go takes the focus.
  ASSERT_TRUE(runLoopUntil([&] { return removeButton("d-2")->hasFocus(); }));

  // Popping the first screen before opening the blocked form keeps the new screen at depth two.
  navigator.pop();
  ASSERT_NE(open(true), nullptr);
  // The blocked header is checked against the catalogue's text for the same limit of 3, not
  // against a fixed English string.
  EXPECT_EQ(text("tv-devices-header"), lookupAppLocalizations(LocaleCode::fromName(u"en")).deviceLimitBlockedBody(3));
}

TEST_F(TvDevicesScreenTest, TheTvIconGoesByTheNameInAnyCase) {
  const std::pair<const char*, Icon> cases[] = {
      {"Living Room TV", Icon::tv}, {"my tv box", Icon::tv}, {"Smart Tv", Icon::tv}, {"Laptop", Icon::device}};
  for (const auto& [name, icon] : cases) EXPECT_EQ(tvDeviceIcon(name), icon) << name;
}

// The only device listed is the current one and the answer has no limit. No remove button exists,
// so nothing can take the focus, and the session's limit of 3 must survive.
TEST_F(TvDevicesScreenTest, OnlyThisDeviceListedTakesNoFocusAndALimitlessAnswerKeepsTheSessions) {
  ASSERT_NE(open(false, R"({"devices":[{"device_id":"d-this","name":"TV","active":true,"current":true}]})"), nullptr);
  // Two event passes give any deferred focus or row building the chance to run before the buttons
  // are counted.
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(screen->findChildren<TvButton*>().size(), 0);
  ASSERT_TRUE(runLoopUntil([&] { return Account::deviceLimit() == 3; }));
  EXPECT_EQ(Account::deviceLimit(), 3) << "an answer without a limit leaves the session's";
}

TEST_F(TvDevicesScreenTest, RemovingAsksOnCancelFirstThenPostsLogsAndReloads) {
  ASSERT_NE(open(false), nullptr);
  LoopbackReply removed = LoopbackReply::json(200, R"({"ok":true})");
  removed.headGate = std::make_shared<testing::LoopbackGate>();  // held while the test looks
  primary.on("POST", "/api/devices/delete", removed);
  // The page's own first focus lands before the press, so it cannot take over from the question's.
  ASSERT_TRUE(runLoopUntil([&] { return removeButton("d-2")->hasFocus(); }));
  testing::pressKey(removeButton("d-2"), Qt::Key_Return);
  auto* cancel = navigator.currentRoute()->findChild<QWidget*>("tv-dialog-cancel");
  ASSERT_NE(cancel, nullptr);
  // The question is danger-styled and has a cancel, so the cancel takes the first focus.
  ASSERT_TRUE(runLoopUntil([&] { return cancel->window()->focusWidget() == cancel; }));
  EXPECT_EQ(findByKey<QLabel>(navigator.currentRoute(), "tv-dialog-title")->text(), "Remove this device?");
  testing::pressKey(navigator.currentRoute()->findChild<QWidget*>("tv-dialog-confirm"), Qt::Key_Return);
  ASSERT_TRUE(runLoopUntil([&] { return primary.hits("POST", "/api/devices/delete") == 1; }));
  // While the POST is held, the screen reports the device being removed.
  EXPECT_EQ(screen->removingDeviceId(), QString("d-2"));
  // Another row's button opens no dialog meanwhile.
  testing::pressKey(removeButton("d-3"), Qt::Key_Return);
  // Depth two means only the home and the screen. A second dialog would make it three.
  EXPECT_EQ(navigator.depth(), 2);
  removed.headGate->open();
  ASSERT_TRUE(runLoopUntil([&] { return snack() == "Device removed"; }));
  for (const auto& request : primary.requests()) {
    if (request.path() == "/api/devices/delete") {
      EXPECT_EQ(request.body, R"({"device_id":"d-2"})");
    }
  }
  // Removing a device other than this one logs current as false.
  EXPECT_EQ(sink.last("device_removed"), (Json{{"current", false}}));
  // A successful removal reloads the list, so a second GET is counted.
  ASSERT_TRUE(runLoopUntil([&] { return primary.hits("GET", "/api/devices") == 2 && !screen->loading(); }));

  // The delete now fails with 500. The GET count stays at two because a failed removal does not
  // reload.
  primary.on("POST", "/api/devices/delete", LoopbackReply::json(500, "{}"));
  testing::pressKey(removeButton("d-3"), Qt::Key_Return);
  testing::pressKey(navigator.currentRoute()->findChild<QWidget*>("tv-dialog-confirm"), Qt::Key_Return);
  ASSERT_TRUE(runLoopUntil([&] { return snack() == "Couldn't remove the device. Try again."; }));
  EXPECT_EQ(primary.hits("GET", "/api/devices"), 2) << "the list stays";
}

// Both bases close every connection. The loop advances the test clock a second on each pass until
// the screen reports an error.
TEST_F(TvDevicesScreenTest, NoAnswerShowsTheErrorWithTryAgainFocused) {
  for (auto* base : {&primary, &fallback}) base->always("GET", "/api/devices", LoopbackReply::closing());
  screen = new TvDevicesScreen(true);
  navigator.push(screen);
  ASSERT_TRUE(runLoopUntil([&] {
    time.advance(std::chrono::seconds(1));
    return screen->error();
  }));
  EXPECT_EQ(text("tv-devices-error-text"), "Couldn't load devices. Check your connection.");
  auto* retry = findByKey<TvButton>(screen, "tv-devices-retry");
  EXPECT_EQ(retry->label(), "Try again");
  ASSERT_TRUE(runLoopUntil([&] { return retry->hasFocus(); }));
}

}  // namespace
}  // namespace ostrel::ui
