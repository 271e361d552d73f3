/*
 * Tests the TV face through the add-device test environment. The fixture binds addDeviceTvView as
 * the screen's TV layout and an ordinary TvDevicesScreen as its devices page, then sets the TV
 * flag. It shows the navigator at 1280 × 720 with the TV theme. The cases check where the code and
 * words go, focus after a claim, the manage-devices button at the plan limit, and the phone layout
 * when the flag is clear.
 */
#include "ui/tv/add_device_tv_view.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "ui/devices/testing/add_device_env.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_devices_screen.h"
#include "ui/tv/tv_theme.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;
using testing::hasKey;
using testing::runLoopUntil;

// The add-device screen with the TV face bound and the form-factor flag set,
// at a TV's 1280 × 720.
class AddDeviceTvViewTest : public testing::AddDeviceEnv {
 protected:
  void SetUp() override {
    AddDeviceEnv::SetUp();
    // The static hooks are set before any screen opens, because the screen picks its layout when
    // it builds.
    AddDeviceScreen::tvLayout = [](AddDeviceScreen& screen) { return addDeviceTvView(screen); };
    AddDeviceScreen::tvDevicesPage = []() -> QWidget* { return new TvDevicesScreen(false); };
    TvPlatform::isTv = true;
    Tv::applyTheme(&nav.navigator);
    nav.navigator.resize(1280, 720);
    nav.navigator.show();
    nav.navigator.activateWindow();
  }
  void TearDown() override {
    // The devices-page hook is cleared before the base tear-down runs.
    AddDeviceScreen::tvDevicesPage = nullptr;
    AddDeviceEnv::TearDown();
  }
  // Reads the text of the label whose object name is the key.
  QString text(const char* key) { return findByKey<QLabel>(screen, key)->text(); }
};

TEST_F(AddDeviceTvViewTest, TheCodeOnTheLeftAndTheWordsOnTheRight) {
  open();
  ASSERT_EQ(screen->controller().phase(), Phase::showing);
  ASSERT_TRUE(hasKey(screen, "add-device-tv"));
  const QString url = "https://ostrel.example/link?c=code-1";
  // The QR widget's key is "tv-qr:" followed by the URL it encodes.
  auto* code = findByKey<QWidget>(screen, "tv-qr:" + url);
  ASSERT_NE(code, nullptr);
  // 230 is the code column's QR size.
  EXPECT_EQ(code->sizeHint(), QSize(230, 230));
  EXPECT_TRUE(findByKey<QWidget>(screen, "add-device-tv-code")->isAncestorOf(code));
  EXPECT_EQ(text("add-device-countdown"), "Code expires in 10:00");
  EXPECT_EQ(text("add-device-title"), "Scan this code with your phone");
  EXPECT_EQ(findByKey<TvButton>(screen, "add-device-new-code")->style(), TvButtonStyle::primary);
}

TEST_F(AddDeviceTvViewTest, AClaimMovesTheFocusToTheFirstButtonAfterTheNextFrame) {
  claimName = "Living Room TV";
  open();
  // Ending the opening frame first ensures the callbacks checked below come from the claim.
  frames.endFrame();
  reach(Phase::claimed);
  // The focus move waits for a frame callback, so nothing moves before the next frame ends.
  ASSERT_FALSE(frames.callbacks.empty());
  frames.endFrame();
  QWidget* handle = screen->findChild<QWidget*>(AddDeviceScreen::kPrimaryFocus);
  ASSERT_NE(handle, nullptr);
  auto* first = qobject_cast<TvButton*>(handle->focusProxy());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->style(), TvButtonStyle::primary);
  EXPECT_EQ(screen->window()->focusWidget(), first);
  for (TvButton* other : screen->findChildren<TvButton*>()) {
    if (other != first) {
      EXPECT_EQ(other->style(), TvButtonStyle::secondary) << other->objectName().toStdString();
    }
  }
}

TEST_F(AddDeviceTvViewTest, AtTheLimitTheDevicesOpenInTheirOrdinaryForm) {
  // A limit of 1 with one device in use makes the limit reached.
  answerList(R"({"limit":1,"devices":[{"device_id":"d-this","current":true,"active":true}]})");
  open();
  ASSERT_TRUE(untilListLoaded());
  ASSERT_TRUE(runLoopUntil([&] { return hasKey(screen, "add-device-limit-devices"); }));
  EXPECT_EQ(text("add-device-limit"), "Your plan covers 1 devices and all of them are in use. Remove one to make room.");
  // Return on the button runs _manageDevices through the guarded lambda.
  testing::pressKey(findByKey<TvButton>(screen, "add-device-limit-devices"), Qt::Key_Return);
  auto* devices = qobject_cast<TvDevicesScreen*>(nav.navigator.currentRoute()->content());
  ASSERT_NE(devices, nullptr);
  // blockedForm is false, so the devices page opened in its ordinary form rather than a blocked
  // one.
  EXPECT_FALSE(devices->blockedForm());
  // Its list request ends before the test does (one in flight at exit crashes Qt's network thread).
  EXPECT_TRUE(runLoopUntil([&] { return !devices->loading(); }));
  // The tear-down closes it and waits for the add-device screen's reload that follows.
}

TEST_F(AddDeviceTvViewTest, WithTheFlagClearThePhoneLayoutIsDrawn) {
  // The flag is cleared before open, because the layout is chosen when the screen builds.
  TvPlatform::isTv = false;
  open();
  EXPECT_TRUE(hasKey(screen, "add-device-phone"));
  EXPECT_FALSE(hasKey(screen, "add-device-tv"));
}

}  // namespace
}  // namespace ostrel::ui
