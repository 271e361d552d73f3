// Screenshots of the device screens for review: the device list loading, in
// error and with its rows (this device, active, not active, one being
// removed, a long name); the add-device screen in each phase and with its
// notes.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QToolButton>

#include "ui/devices/devices_screen.h"
#include "ui/devices/testing/add_device_env.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/settings/testing/scoped_app_language.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackGate;
using testing::LoopbackReply;
using testing::runLoopUntil;
using Phase = AddDevicePhase;

// The fixture adds an English language scope and a shown window on top of the add-device
// environment, which has already signed in and pushed an opener page.
class DevicesScreenshotTest : public testing::AddDeviceEnv {
 protected:
  // The asset folder is set before the base SetUp, so anything that base SetUp builds finds the
  // build's assets.
  void SetUp() override {
    testing::useBuildAssetFolder();
    AddDeviceEnv::SetUp();
    // The scope sits in an optional so it can be made once the navigator exists, and so the Arabic
    // test can switch it with set().
    language.emplace(&nav.navigator, LocaleCode{"en", {}, {}});
    nav.navigator.show();
  }
  // The window shows again after the shot, so that the application does not
  // read as hidden (which pauses the pairing's polls) between two shots.
  void shoot(const QString& name) {
    EXPECT_TRUE(testing::takeScreenshot(nav.navigator, name));
    nav.navigator.show();
    QCoreApplication::processEvents();
  }

  // One round of events after the push lets the new screen start its first device-list request
  // before the caller waits on its state.
  DevicesScreen* openDevices() {
    auto* devices = new DevicesScreen;
    (void)nav.navigator.push(devices);
    QCoreApplication::processEvents();
    return devices;
  }

  std::optional<testing::ScopedAppLanguage> language;
};

// Each phase of the list screen is shot on a fresh screen. Each load is let finish before the pop,
// so no list request is left running.
TEST_F(DevicesScreenshotTest, DevicesLoadingErrorAndList) {
  // The gate holds back the reply's head, so the screen is still loading when the first shot is
  // taken.
  auto gate = std::make_shared<LoopbackGate>();
  LoopbackReply held = LoopbackReply::json(200, "{}");
  held.headGate = gate;
  primary.always("GET", "/api/devices", held);
  DevicesScreen* devices = openDevices();
  shoot("devices_loading");
  gate->open();
  ASSERT_TRUE(runLoopUntil([&] { return !devices->state().loading; }));
  nav.navigator.pop();

  // The next list request answers 500, so the new screen ends in its error state.
  primary.always("GET", "/api/devices", LoopbackReply::json(500, "{}"));
  devices = openDevices();
  ASSERT_TRUE(runLoopUntil([&] { return devices->state().error; }));
  shoot("devices_error");
  nav.navigator.pop();

  // Five rows: the current device, an active one, an inactive one whose name wraps, a name with
  // markup, and one with no name at all.
  answerList(R"({"devices":[
      {"device_id":"me","name":"Windows 11 laptop","active":true,"current":true},
      {"device_id":"p","name":"Pixel 8","active":true},
      {"device_id":"t","name":"Living-room TV with a very long name that does not fit on one line","active":false},
      {"device_id":"x","name":"<b>Old tablet</b>","active":false},
      {"device_id":"n","active":true}],"limit":5,"tier":"pro"})");
  devices = openDevices();
  // The list is drawn once its last row is there, not merely once the load ended.
  ASSERT_TRUE(runLoopUntil([&] { return devices->findChild<QWidget*>("devices-row-4") != nullptr; }));
  shoot("devices_list");

  // The delete reply is held, so the row can be shot while it is being removed.
  auto deleteGate = std::make_shared<LoopbackGate>();
  LoopbackReply deleting = LoopbackReply::json(200, R"({"ok":true})");
  deleting.headGate = deleteGate;
  primary.always("POST", "/api/devices/delete", deleting);
  // Rows are counted from zero, so row 1 is the second entry, "Pixel 8".
  devices->findChild<QWidget*>("devices-row-1")->findChild<QToolButton*>("devices-row-remove")->click();
  shoot("devices_remove_dialog");
  // The confirm button lives on the dialog's route, which is now the current one, not on the list
  // screen.
  nav.navigator.currentRoute()->content()->findChild<QPushButton*>("devices-remove-confirm")->click();
  QCoreApplication::processEvents();
  shoot("devices_removing");
  deleteGate->open();
  // Both flags must clear: the removal has ended and the reload that follows it has finished,
  // before the list answer is swapped.
  ASSERT_TRUE(runLoopUntil([&] { return !devices->state().removingDeviceId && !devices->state().loading; }));

  // An empty list with a limit of 999 and no tier, shot as the unlimited case.
  answerList(R"({"devices":[],"limit":999})");
  nav.navigator.pop();
  devices = openDevices();
  ASSERT_TRUE(runLoopUntil([&] { return !devices->state().loading; }));
  shoot("devices_empty_unlimited");
}

// The names are picked by the phase's integer value, so their order must follow the enum's.
TEST_F(DevicesScreenshotTest, AddDeviceInEachPhase) {
  for (Phase phase : {Phase::creating, Phase::showing, Phase::claimed, Phase::answering, Phase::approved,
                      Phase::expired, Phase::error}) {
    open();
    reach(phase);
    ASSERT_EQ(screen->controller().phase(), phase);
    static const char* names[] = {"creating", "showing", "claimed", "answering", "approved", "expired", "error"};
    shoot(QStringLiteral("add_device_%1").arg(names[static_cast<int>(phase)]));
    nav.navigator.pop();
    // Opening the gates that creating and answering closed, and clearing the error reply, lets the
    // held operations finish and gives the next screen fresh codes.
    createGate.open();
    approveGate.open();
    createReply.reset();
  }
}

TEST_F(DevicesScreenshotTest, AddDeviceNotes) {
  // Three devices against a limit of 3, so the list is full when the pairing is declined.
  answerList(R"({"devices":[{},{},{}],"limit":3})");
  open();
  ASSERT_TRUE(untilListLoaded());
  // A 2-second advance lets a status poll read "denied". Waiting is then set again, so later polls
  // do not read the denial a second time.
  statusReply = {LinkState::denied};
  nav.time.advance(2s);
  statusReply = {LinkState::waiting};
  QCoreApplication::processEvents();
  shoot("add_device_declined_limit");

  claimName = "Galaxy Tab S9";
  reach(Phase::claimed);
  // With the approval unavailable, the controller stays in claimed but carries an error, which the
  // two asserts check.
  approveReply = {LinkApproveStatus::unavailable};
  (void)screen->controller().allow();
  QCoreApplication::processEvents();
  ASSERT_EQ(screen->controller().phase(), Phase::claimed);
  ASSERT_TRUE(screen->controller().error());
  shoot("add_device_claimed_error_limit");
}

TEST_F(DevicesScreenshotTest, DevicesAndAddDeviceInArabic) {
  // The language is switched before any screen opens, so every page in this test is built in
  // Arabic.
  language->set({"ar", {}, {}});
  answerList(R"({"devices":[
      {"device_id":"me","name":"Windows 11 laptop","active":true,"current":true},
      {"device_id":"p","name":"Pixel 8","active":true},
      {"device_id":"t","name":"Living-room TV","active":false}],"limit":5,"tier":"pro"})");
  DevicesScreen* devices = openDevices();
  ASSERT_TRUE(runLoopUntil([&] { return devices->findChild<QWidget*>("devices-row-2") != nullptr; }));
  shoot("devices_list-ar");
  nav.navigator.pop();
  open();
  reach(Phase::showing);
  shoot("add_device_showing-ar");
  nav.navigator.pop();
  claimName = "Galaxy Tab S9";
  open();
  reach(Phase::claimed);
  shoot("add_device_claimed-ar");
}

}  // namespace
}  // namespace ostrel::ui
