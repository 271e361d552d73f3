/*
 * Each test opens the screen through the AddDeviceEnv fixture, drives the pairing controller to a
 * phase with faked replies, gates and a fake clock, and then reads the widgets back by their
 * object-name keys. The free clock helper is checked on its own. The other tests cover each
 * phase's picture, title, body and buttons, the error and declined notes, polling while the app is
 * hidden, the device-limit note and its reload, and the choice between the phone and TV layouts.
 */
#include "ui/devices/add_device_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "ui/devices/devices_screen.h"
#include "ui/devices/testing/add_device_env.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/qr_code_view.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/settings/tv_platform.h"
#include "ui/theme/asset_picture.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::findByKey;
using testing::hasKey;
using testing::runLoopUntil;
using Phase = AddDevicePhase;

class AddDeviceScreenTest : public testing::AddDeviceEnv {
 protected:
  // Returns "" when the label is absent, so a test that must tell "no label" from "empty text"
  // checks hasKey first, as the phase table does.
  QString textOf(const char* key) {
    auto* label = findByKey<QLabel>(screen, key);
    return label ? label->text() : QString();
  }
  // The action buttons as "key:label" ("key:*" for the spinner), "!" before a disabled one.
  QStringList buttons() {
    QStringList out;
    QWidget* bar = screen->findChild<QWidget*>("add-device-actions");
    // A missing or hidden bar gives an empty list, which is how a phase without actions, such as
    // creating, compares equal to {}.
    if (bar == nullptr || !bar->isVisibleTo(screen)) return out;
    for (QPushButton* b : bar->findChildren<QPushButton*>()) {
      // A button that holds the busy child stands for the spinner; its label is replaced by "*" so
      // the comparison does not depend on the text under it.
      const bool busy = b->findChild<QWidget*>("add-device-busy") != nullptr;
      // A disabled Allow button with a spinner comes out as "!add-device-allow:*".
      out << QStringLiteral("%1%2:%3").arg(b->isEnabled() ? "" : "!", b->objectName(), busy ? "*" : b->text());
    }
    return out;
  }
};

TEST(AddDeviceClockTest, MinutesAndTwoDigitSeconds) {
  // 75 gives 1 minute and 15 seconds. A negative count shows as 0:00. Minutes are not padded or
  // capped, so 600 gives "10:00", while seconds always take two digits, so 61 gives "1:01".
  const std::pair<int, const char*> cases[] = {{75, "1:15"}, {0, "0:00"}, {-3, "0:00"}, {600, "10:00"},
                                               {59, "0:59"}, {61, "1:01"}};
  for (const auto& [seconds, clock] : cases) EXPECT_EQ(addDeviceClock(seconds), clock) << seconds;
}

TEST_F(AddDeviceScreenTest, ACodeShowsAsQrWithItsCountdown) {
  open();
  ASSERT_EQ(screen->controller().phase(), Phase::showing);
  const QString url = "https://ostrel.example/link?c=code-1";
  // The key carries the link itself, so a newly issued code yields a different key. The declined
  // test relies on this to find code-2.
  auto* qr = findByKey<QrCodeView>(screen, "add-device-qr:" + url);
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(qr->text(), url);
  // The QR view reports its hint as AddDeviceScreen::kQrSize on both sides.
  EXPECT_EQ(qr->sizeHint(), QSize(220, 220));
  EXPECT_EQ(textOf("add-device-countdown"), "Code expires in 10:00");
  EXPECT_EQ(textOf("add-device-title"), "Scan this code on the new device");
  // Advancing the fake clock by one second must redraw only the countdown, from 10:00 to 9:59.
  nav.time.advance(1s);
  EXPECT_EQ(textOf("add-device-countdown"), "Code expires in 9:59");
  EXPECT_EQ(buttons(), QStringList{"add-device-new-code:New code"});
  auto* renew = findByKey<QPushButton>(screen, "add-device-new-code");
  // Polishing applies the style first, so the size hint reflects the styled minimum height rather
  // than the default one.
  renew->ensurePolished();
  EXPECT_GE(renew->sizeHint().height(), AddDeviceScreen::kButtonHeight);
}

TEST_F(AddDeviceScreenTest, EachPhaseHasItsPictureTitleBodyAndActions) {
  struct Case {
    Phase phase;
    QString picture;  // "" for none (spinner or QR code)
    QString title;    // "-" for none
    QString body;     // "-" for none
    QStringList buttons;
  };
  // The creating and showing phases share this body text, while claimed and answering share the
  // confirm text.
  const QString body =
      "On the new device, open Ostrel, tap “Sign in with another device” and point the camera at this code.";
  const QString confirm =
      "It will use your Ostrel plan and show up in your devices. Allow it only if the device is yours.";
  const Case cases[] = {
      {Phase::creating, "", "-", body, {}},
      {Phase::showing, "", "Scan this code on the new device", body, {"add-device-new-code:New code"}},
      {Phase::claimed, "assets/pet/e_shield.png", "Allow “New device” to sign in to your account?", confirm,
       {"add-device-allow:Allow", "add-device-deny:Deny"}},
      {Phase::answering, "assets/pet/e_shield.png", "Allow “New device” to sign in to your account?", confirm,
       {"!add-device-allow:*", "!add-device-deny:Deny"}},
      {Phase::approved, "assets/pet/e_joy.png", "New device is signed in", "You can remove it any time in Devices.",
       {"add-device-done:Got it"}},
      {Phase::expired, "assets/pet/e_worry.png", "The code has expired. Get a new one when you're ready.", "-",
       {"add-device-new-code:New code"}},
      {Phase::error, "assets/pet/e_worry.png", "Sign out and sign back in on this device, then scan the QR code again.",
       "-", {"add-device-new-code:Try again"}},
  };
  // Each case starts from a fresh screen. The steps at the end of the loop pop it, open both gates
  // so that any held request can finish, and clear the create reply before the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    open();
    reach(c.phase);
    ASSERT_EQ(screen->controller().phase(), c.phase);
    // The creating spinner appears only in the creating phase. Every other phase shows a picture,
    // a QR code, or both.
    EXPECT_EQ(hasKey(screen, "add-device-creating"), c.phase == Phase::creating);
    if (c.picture.isEmpty()) {
      EXPECT_FALSE(hasKey(screen, "add-device-picture"));
    } else {
      auto* picture = findByKey<AssetPicture>(screen, "add-device-picture");
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(picture->property("asset").toString(), c.picture);
    }
    EXPECT_EQ(hasKey(screen, "add-device-title") ? textOf("add-device-title") : "-", c.title);
    EXPECT_EQ(hasKey(screen, "add-device-body") ? textOf("add-device-body") : "-", c.body);
    EXPECT_EQ(buttons(), c.buttons);
    EXPECT_FALSE(hasKey(screen, "add-device-declined"));
    EXPECT_FALSE(hasKey(screen, "add-device-limit"));
    nav.navigator.pop();
    createGate.open();
    approveGate.open();
    createReply.reset();
  }
}

TEST_F(AddDeviceScreenTest, ErrorTextsAndANamedClaim) {
  const std::pair<LinkCreateStatus, const char*> errors[] = {
      {LinkCreateStatus::rateLimited, "Too many codes in a row. Wait a minute and try again."},
      {LinkCreateStatus::unavailable, "Couldn't get a code. Check your connection and try again."},
      {LinkCreateStatus::unauthorized, "Sign out and sign back in on this device, then scan the QR code again."}};
  for (const auto& [status, text] : errors) {
    open();
    // Each create status is mapped to its own title. The unauthorized text is the same one the
    // error phase showed in the table above.
    createError = status;
    reach(Phase::error);
    EXPECT_EQ(textOf("add-device-title"), text);
    nav.navigator.pop();
    createReply.reset();
  }
  // The claimed name carries markup, and the title must show it literally as plain text rather
  // than render it.
  claimName = "Pixel 8 <b>";
  open();
  reach(Phase::approved);
  EXPECT_EQ(textOf("add-device-title"), "Pixel 8 <b> is signed in");
  EXPECT_EQ(findByKey<QLabel>(screen, "add-device-title")->textFormat(), Qt::PlainText);
  findByKey<QPushButton>(screen, "add-device-done")->click();
  // "Got it" closes the screen, leaving only the screen that opened it.
  EXPECT_EQ(nav.stack(), QStringList{"opener"});
}

TEST_F(AddDeviceScreenTest, TheDeclinedAndTheAnswerErrorNotes) {
  open();
  // One poll answers denied. The reply then goes back to waiting so that the next poll cannot deny
  // the fresh code as well.
  statusReply = {LinkState::denied};
  nav.time.advance(2s);
  statusReply = {LinkState::waiting};
  QCoreApplication::processEvents();
  ASSERT_EQ(screen->controller().phase(), Phase::showing);
  // After a denial the controller issues a new code, stays in showing, and adds the declined note.
  EXPECT_EQ(textOf("add-device-declined"), "Request declined. Here's a new code.");
  EXPECT_TRUE(hasKey(screen, "add-device-qr:https://ostrel.example/link?c=code-2"));

  reach(Phase::claimed);
  EXPECT_FALSE(hasKey(screen, "add-device-declined"));
  // A rate-limited answer leaves the claim open. The error note appears and both buttons are
  // enabled again, so the user can answer a second time.
  approveReply = {LinkApproveStatus::rateLimited};
  findByKey<QPushButton>(screen, "add-device-allow")->click();
  QCoreApplication::processEvents();
  // approveArgs records the choice passed on each answer: true for Allow, false for Deny.
  EXPECT_EQ(approveArgs, QList<bool>{true});
  EXPECT_EQ(textOf("add-device-error-note"), "Too many codes in a row. Wait a minute and try again.");
  EXPECT_EQ(buttons(), (QStringList{"add-device-allow:Allow", "add-device-deny:Deny"}));
  findByKey<QPushButton>(screen, "add-device-deny")->click();
  EXPECT_EQ(approveArgs, (QList<bool>{true, false}));
}

TEST_F(AddDeviceScreenTest, HidingStopsThePollsAndResumingPollsAtOnce) {
  nav.navigator.show();
  AppLifecycle::setForTests(Qt::ApplicationActive);
  open();
  nav.time.advance(2s);
  EXPECT_EQ(statusCalls, 1);
  // While the app is hidden, six seconds of fake time bring no new status poll.
  AppLifecycle::setForTests(Qt::ApplicationHidden);
  nav.time.advance(6s);
  EXPECT_EQ(statusCalls, 1);
  AppLifecycle::setForTests(Qt::ApplicationActive);
  // Becoming active again polls at once, without waiting for the next interval.
  EXPECT_EQ(statusCalls, 2);
  // The lifecycle is reset so that later tests see the default state again.
  AppLifecycle::resetForTests();
}

TEST_F(AddDeviceScreenTest, TheLimitNoteShowsOnlyWhileTheLimitIsReachedInShowingOrClaimed) {
  answerList(R"({"devices":[{},{},{},"x"],"limit":3})");
  // Before the list has loaded no note shows.
  auto gate = std::make_shared<testing::LoopbackGate>();
  testing::LoopbackReply held = testing::LoopbackReply::json(200, R"({"devices":[{},{},{}],"limit":3})");
  // The gate holds back the reply, which lets the screen be checked before the list arrives.
  held.headGate = gate;
  primary.always("GET", "/api/devices", held);
  open();
  EXPECT_FALSE(hasKey(screen, "add-device-limit"));
  gate->open();
  ASSERT_TRUE(untilListLoaded());
  // Three devices against a limit of 3 count as reached, because the devices fill the limit.
  EXPECT_EQ(screen->state().deviceCount, 3);
  EXPECT_EQ(textOf("add-device-limit-text"),
            "Your plan covers 3 devices and all of them are in use. Remove one to make room.");
  nav.navigator.pop();

  for (Phase phase : {Phase::creating, Phase::showing, Phase::claimed, Phase::answering, Phase::approved,
                      Phase::expired, Phase::error}) {
    SCOPED_TRACE(static_cast<int>(phase));
    open();
    ASSERT_TRUE(untilListLoaded());
    reach(phase);
    // Once the limit is reached, the note appears only in the showing and claimed phases.
    EXPECT_EQ(hasKey(screen, "add-device-limit"), phase == Phase::showing || phase == Phase::claimed);
    nav.navigator.pop();
    createGate.open();
    approveGate.open();
    createReply.reset();
  }
}

TEST_F(AddDeviceScreenTest, ManagingDevicesReloadsTheCountWhenTheListCloses) {
  answerList(R"({"devices":[{"device_id":"a"},{"device_id":"b","current":true}],"limit":2})");
  nav.navigator.show();
  open();
  ASSERT_TRUE(untilListLoaded());
  ASSERT_TRUE(hasKey(screen, "add-device-limit"));
  findByKey<QPushButton>(screen, "add-device-limit-devices")->click();
  // The limit note's button pushes the devices screen above this one.
  ASSERT_EQ(nav.stack(), (QStringList{"opener", "add-device", "devices"}));
  // A device goes meanwhile.
  answerList(R"({"devices":[{"device_id":"b","current":true}],"limit":2})");
  const int before = primary.hits("GET", "/api/devices");
  nav.navigator.pop();
  // Closing the devices list triggers a new list request. The count drops to 1, which is below the
  // limit of 2, so the note goes away.
  ASSERT_TRUE(runLoopUntil([&] { return screen->state().deviceCount == 1; }));
  EXPECT_GT(primary.hits("GET", "/api/devices"), before);
  EXPECT_FALSE(hasKey(screen, "add-device-limit"));
}

TEST_F(AddDeviceScreenTest, TheTvLayoutIsDrawnOnlyWhenTheFlagIsSetAndOneIsBound) {
  int built = 0;
  // A fake TV layout that counts how often it is built and carries the primary-focus button.
  AddDeviceScreen::tvLayout = [&built](AddDeviceScreen& s) {
    ++built;
    auto* view = new QWidget;
    view->setObjectName("fake-tv");
    auto* primary = new QPushButton(s.titleText(), view);
    primary->setObjectName(AddDeviceScreen::kPrimaryFocus);
    return view;
  };
  // Flag clear: the phone layout, whatever is bound.
  open();
  EXPECT_TRUE(hasKey(screen, "add-device-phone"));
  EXPECT_FALSE(hasKey(screen, "fake-tv"));
  // With the flag clear, the bound layout is never even called.
  EXPECT_EQ(built, 0);
  nav.navigator.pop();

  TvPlatform::isTv = true;
  nav.navigator.show();
  open();
  EXPECT_TRUE(hasKey(screen, "fake-tv"));
  EXPECT_FALSE(hasKey(screen, "add-device-phone"));
  EXPECT_FALSE(hasKey(screen, "add-device-page-bar"));
  frames.endFrame();
  // Focus reaches the primary control only once the scheduled frame ends.
  EXPECT_EQ(screen->window()->focusWidget(), screen->findChild<QWidget*>(AddDeviceScreen::kPrimaryFocus));
  reach(Phase::claimed);
  ASSERT_FALSE(frames.callbacks.empty());
  QWidget* primary = screen->findChild<QWidget*>(AddDeviceScreen::kPrimaryFocus);
  ASSERT_NE(primary, nullptr);
  // After a change of phase the layout is rebuilt, but focus waits for the next frame callback.
  EXPECT_NE(screen->window()->focusWidget(), primary) << "only after the next frame";
  frames.endFrame();
  EXPECT_EQ(screen->window()->focusWidget(), primary);
  EXPECT_EQ(screen->state().lastPhase, Phase::claimed);
}

}  // namespace
}  // namespace ostrel::ui
