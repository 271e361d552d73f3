// The TV home, the TV devices and the add-device screen's TV face at a TV's
// 1280 × 720, one shot per state, each on a fresh window (a window shown
// again is not made active again here).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "ui/account/account.h"
#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/devices/testing/add_device_env.h"
#include "ui/engine/testing/fake_vpn_engine_seam.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/testing/fake_home_controller.h"
#include "ui/settings/app_config.h"
#include "ui/tv/add_device_tv_view.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_devices_screen.h"
#include "ui/tv/tv_home_screen.h"
#include "ui/tv/tv_theme.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackReply;
using testing::runLoopUntil;

// Every window is fixed to this size and every screenshot is taken at it.
constexpr QSize kTv{1280, 720};

class TvHomeScreenshotTest : public testing::SignInLoopbackTest {
 protected:
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    testing::useBuildAssetFolder();
    // Version and build are pinned so the version line in each shot stays the same; TearDown
    // clears them.
    AppConfig::appVersion = QStringLiteral("1.4.2");
    AppConfig::appBuild = QStringLiteral("57");
    signIn();
    // An address is set so the account card shows it in the shots.
    testing::awaitTask(Account::setEmail("viewer@example.com"));
    VpnEngineSeam::install(engine);
    savedFactory = TvHomeScreen::makeController;
    TvHomeScreen::makeController = [this] {
      auto c = std::make_unique<testing::FakeHomeController>(&log);
      fake = c.get();
      return c;
    };
    Tv::applyTheme(&navigator);
    language.emplace(&navigator, LocaleCode{"en", {}, {}});
  }
  void TearDown() override {
    AppConfig::appVersion.clear();
    AppConfig::appBuild.clear();
    TvHomeScreen::makeController = savedFactory;
    VpnEngineSeam::install(nullptr);
    SignInLoopbackTest::TearDown();
  }
  // Fixes the window size and waits until the window is active. A failed assertion here returns
  // only from present(), and the test goes on to shoot.
  void present() {
    navigator.setFixedSize(kTv);
    navigator.show();
    navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
  }
  void shoot(const QString& name) { EXPECT_TRUE(testing::takeScreenshot(navigator, name, kTv)); }

  // The home in `phase`, "Connect" focused.
  void home(VudEdePhase phase) {
    auto* screen = new TvHomeScreen;
    // Each test has its own fixture, so the stack holds only this screen.
    navigator.push(screen);
    present();
    // The fake is scripted after the window is shown and then notified once, so the screen takes
    // in every field together.
    fake->phaseNow = phase;
    fake->detected = GeoLocation{"Berlin", "Germany", "DE", "192.0.2.7"};
    fake->exit = GeoLocation{"Amsterdam", "Netherlands", "NL", "198.51.100.1"};
    fake->sessionNow = 7min + 5s;
    // 1,250,000 bytes a second shows as 10.0 Mbit/s down; 180,000 × 8 = 1,440,000 bits a second
    // shows as 1.4 up.
    fake->rate = 1250000;
    fake->upRate = 180000;
    fake->notify();
    // Waits until the connect button's focus animation is complete, so the shot does not catch the
    // ring mid-fade.
    ASSERT_TRUE(runLoopUntil([&] { return screen->connectButton()->focusProgress() == 1; }));
  }
  // The devices over `list` (none: no answer).
  void devices(bool blocked, std::optional<QByteArray> list) {
    // Both server bases give the same answer, so whichever one the devices screen asks returns the
    // list. Without a list the connection is closed, which gives the error state.
    for (auto* base : {&primary, &fallback}) {
      base->always("GET", "/api/devices", list ? LoopbackReply::json(200, *list) : LoopbackReply::closing());
    }
    auto* screen = new TvDevicesScreen(blocked);
    navigator.push(screen);
    present();
    // Moves the test clock on a second each turn, so any wait the screen times against it elapses
    // until loading ends.
    ASSERT_TRUE(runLoopUntil([&] {
      time.advance(1s);
      return !screen->loading();
    }));
    ASSERT_TRUE(runLoopUntil([&] {
      // When nothing or no button has focus, as in the empty and error states, there is no focus
      // animation to wait for.
      QWidget* focused = QApplication::focusWidget();
      auto* button = qobject_cast<TvButton*>(focused);
      return button == nullptr || button->focusProgress() == 1;
    }));
    QTest::qWait(200);  // the focus ring settles
  }

  std::shared_ptr<testing::FakeVpnEngineSeam> engine = std::make_shared<testing::FakeVpnEngineSeam>();
  QStringList log;
  testing::FakeHomeController* fake = nullptr;
  decltype(TvHomeScreen::makeController) savedFactory;
  NavigatorKey key;
  Navigator navigator{&key, clock};
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
};

TEST_F(TvHomeScreenshotTest, HomeDisconnected) {
  home(VudEdePhase::disconnected);
  shoot("tv-home-disconnected");
}

TEST_F(TvHomeScreenshotTest, HomeConnecting) {
  home(VudEdePhase::connecting);
  shoot("tv-home-connecting");
}

TEST_F(TvHomeScreenshotTest, HomeConnected) {
  home(VudEdePhase::connected);
  shoot("tv-home-connected");
}

TEST_F(TvHomeScreenshotTest, HomeBlocked) {
  home(VudEdePhase::blocked);
  shoot("tv-home-blocked");
}

TEST_F(TvHomeScreenshotTest, HomeServiceGone) {
  home(VudEdePhase::disconnected);
  fake->serviceGone = true;
  fake->notify();
  shoot("tv-home-service-gone");
}

// Three devices under a limit of three: this TV marked current, an active laptop and an inactive
// tablet.
constexpr char kList[] = R"({"limit":3,"devices":[
  {"device_id":"d-this","name":"Living Room TV","active":true,"current":true},
  {"device_id":"d-2","name":"Work laptop","active":true},
  {"device_id":"d-3","name":"Kitchen tablet","active":false}]})";

TEST_F(TvHomeScreenshotTest, Devices) {
  devices(false, QByteArray(kList));
  shoot("tv-devices");
}

TEST_F(TvHomeScreenshotTest, DevicesBlocked) {
  devices(true, QByteArray(kList));
  shoot("tv-devices-blocked");
}

TEST_F(TvHomeScreenshotTest, DevicesEmpty) {
  devices(false, QByteArray(R"({"limit":3,"devices":[]})"));
  shoot("tv-devices-empty");
}

TEST_F(TvHomeScreenshotTest, DevicesError) {
  devices(false, std::nullopt);
  shoot("tv-devices-error");
}

class TvAddDeviceScreenshotTest : public testing::AddDeviceEnv {
 protected:
  void SetUp() override {
    AddDeviceEnv::SetUp();
    testing::useBuildAssetFolder();
    // Routes the add-device screen to its TV view and marks the platform as a TV before any screen
    // is opened.
    AddDeviceScreen::tvLayout = [](AddDeviceScreen& screen) { return addDeviceTvView(screen); };
    TvPlatform::isTv = true;
    Tv::applyTheme(&nav.navigator);
    language.emplace(&nav.navigator, LocaleCode{"en", {}, {}});
  }
  void present() {
    nav.navigator.setFixedSize(kTv);
    nav.navigator.show();
    nav.navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&nav.navigator));
  }
  void shootWithFocus(const QString& name) {
    // Ends the current frame so the screen's pending focus is applied, then waits for the primary
    // handle's proxy button to finish its focus animation.
    frames.endFrame();
    QWidget* handle = screen->findChild<QWidget*>(AddDeviceScreen::kPrimaryFocus);
    ASSERT_NE(handle, nullptr);
    auto* primary = qobject_cast<TvButton*>(handle->focusProxy());
    ASSERT_TRUE(runLoopUntil([&] { return primary->focusProgress() == 1; }));
    EXPECT_TRUE(testing::takeScreenshot(nav.navigator, name, kTv));
  }

  std::optional<testing::ScopedAppLanguage> language;
};

TEST_F(TvAddDeviceScreenshotTest, Showing) {
  present();
  open();
  shootWithFocus("tv-add-device-showing");
}

TEST_F(TvAddDeviceScreenshotTest, Claimed) {
  // The claimed name must be set before open() so the claimed state shows it.
  claimName = "Living Room TV";
  present();
  open();
  frames.endFrame();
  reach(Phase::claimed);
  shootWithFocus("tv-add-device-claimed");
}

TEST_F(TvHomeScreenshotTest, HomeAndDevicesInArabic) {
  // The language changes before the screen is built, so the home is laid out right to left from
  // the start.
  language->set({"ar", {}, {}});
  home(VudEdePhase::connected);
  shoot("tv-home-connected-ar");
}

TEST_F(TvHomeScreenshotTest, DevicesInArabic) {
  language->set({"ar", {}, {}});
  devices(false, QByteArray(kList));
  shoot("tv-devices-ar");
}

TEST_F(TvAddDeviceScreenshotTest, ShowingInArabic) {
  language->set({"ar", {}, {}});
  present();
  open();
  shootWithFocus("tv-add-device-showing-ar");
}

}  // namespace
}  // namespace ostrel::ui
