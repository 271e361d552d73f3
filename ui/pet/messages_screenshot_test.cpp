// Screenshots of the home screen's event reactions and message views, one per
// state, for review: a snack, the service and session dialogs, banners with
// and without a countdown, the plain, full-screen and update message dialogs
// and the picture header.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>

#include "ui/api/testing/loopback_backend.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/screenshot.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/messages/testing/message_test_env.h"
#include "ui/pet/pet_home_page.h"
#include "ui/pet/promo_banner.h"
#include "ui/pet/streak_model.h"
#include "ui/pet/testing/home_test_deps.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::FakeHomeController;
using testing::messageOf;

// A 624 by 320 PNG with a vertical gradient and a translucent white circle, served by the loopback
// backend for the picture header.
QByteArray picture() {
  QImage image(624, 320, QImage::Format_ARGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 320);
  sky.setColorAt(0, QColor(0x7B61FF));
  sky.setColorAt(1, QColor(0x22D08A));
  p.fillRect(image.rect(), sky);
  p.setBrush(QColor(255, 255, 255, 200));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(470, 90), 50, 50);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The buffer must be open for writing before save() can put the PNG into bytes.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return bytes;
}

class MessagesScreenshotTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    applyPetTheme(&nav.navigator);
    language.emplace(&nav.navigator, LocaleCode{"en", {}, {}});
    PetHomeDeps deps = testing::fakeHomeDeps(nav, frames, streak, controller, &log);
    deps.streakDays = [] { return qint64(3); };
    deps.events.messages = env.center.get();
    deps.events.openUrl = env.opener();
    page = new PetHomePage(std::move(deps));
    nav.navigator.push(page);
    // A detected exit in Riga is set and announced before each test, so the home screen behind
    // every shot shows a known location.
    controller->detected = GeoLocation{"Riga", "Latvia", "LV", QString()};
    controller->notify();
  }
  void TearDown() override { delete page; }

  void shoot(const QString& name) { EXPECT_TRUE(testing::takeScreenshot(nav.navigator, name)); }
  // Removes the top route only when more than one route is on the stack, so the home page itself
  // is never taken away.
  void closeTop() {
    if (nav.navigator.depth() > 1) nav.navigator.removeRoute(nav.navigator.currentRoute());
    QCoreApplication::processEvents();
  }
  // Seconds on the test clock, so expiry offsets stay relative to the same time the page reads.
  qint64 now() const { return nav.time.nowSeconds(); }
  // One pass of the event loop hands the popup event to the page before the shot.
  void popup(const Json& message) {
    controller->stream.add(OfferPopupEvent(AppMessage::fromJson(message)));
    QCoreApplication::processEvents();
  }

  testing::MessageTestEnv env;
  testing::TestNavigator nav;
  std::optional<testing::ScopedAppLanguage> language;  // ends before its window
  testing::FakeFrames frames;
  // Declared after nav, so nav.time exists when the streak model is built from it.
  StreakModel streak{nav.time};
  QStringList log;
  FakeHomeController* controller = nullptr;
  QPointer<PetHomePage> page;
};

TEST_F(MessagesScreenshotTest, SnackAndDialogs) {
  // A fallback from DE to NL because DE is busy shows the snack; it is hidden before the dialogs.
  controller->stream.add(ExitCountryFallbackEvent("DE", "NL", ExitLocationReason::busy));
  shoot("events_snack");
  nav.navigator.snackHost()->hideSnack();
  controller->stream.add(VpnPermissionDeniedEvent());
  shoot("events_service_dialog");
  closeTop();
  controller->stream.add(SessionExpiredEvent());
  shoot("events_session_dialog");
  closeTop();
}

TEST_F(MessagesScreenshotTest, Banners) {
  controller->messageList = {AppMessage::fromJson(
      Json{{"id", "b1"}, {"title", "Spring sale"}, {"body", "Half price on the yearly plan"}, {"cta_label", "Get it"},
           {"icon", "fire"}, {"gradient", {"#FF7A59", "#FFB547"}}})};
  controller->notify();
  shoot("message_banner");
  controller->messageList = {AppMessage::fromJson(
      Json{{"id", "b2"}, {"title", "Last chance"}, {"body", "The offer ends soon"}, {"cta_label", "Open"},
           {"icon", "timer"}, {"data", {{"expires_at", now() + 90061}}}})};
  controller->notify();
  shoot("message_banner_countdown");
}

TEST_F(MessagesScreenshotTest, MessageDialogs) {
  // 7500 s from now is 2 h 5 min; the update dialog below expires in 600 s, ten minutes.
  popup(Json{{"id", "m1"}, {"type", "modal"}, {"title", "A gift for you"},
             {"body", "Invite a friend and both of you get a free month."}, {"cta_label", "Invite"},
             {"icon", "badge"}, {"gradient", {"#19B895"}}, {"data", {{"expires_at", now() + 7500}}}});
  shoot("message_dialog_plain");
  closeTop();
  popup(Json{{"id", "m2"}, {"type", "fullscreen"}, {"title", "Welcome to Ostrel Plus"},
             {"body", "Faster servers in 40 countries are now yours."}, {"cta_label", "Start"}, {"icon", "fire"}});
  shoot("message_dialog_fullscreen");
  closeTop();
  // The "update_store" action makes this the update dialog.
  popup(Json{{"id", "m3"}, {"type", "modal"}, {"title", "Update Ostrel"},
             {"body", "A new version fixes connection drops on some networks."}, {"cta_action", "update_store"},
             {"cta_label", "Download"}, {"data", {{"expires_at", now() + 600}}}});
  shoot("message_dialog_update");
  closeTop();

  // The backend serves the picture at /offer.png and lives until the end of the test, past the
  // closing of the dialog that loads it.
  testing::LoopbackBackend backend;
  backend.always("GET", "/offer.png", {200, {{"Content-Type", "image/png"}}, picture()});
  popup(Json{{"id", "m4"}, {"type", "modal"}, {"title", "Summer offer"}, {"body", "Three months for the price of two."},
             {"cta_label", "Take it"}, {"image_url", (backend.base() + "/offer.png").toStdString()},
             {"gradient", {"#7B61FF"}}});
  // The picture arrives asynchronously, so the shot waits until the top route has an
  // "offer-picture" child and no "offer-ring" child.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    Route* top = nav.navigator.currentRoute();
    return top && top->findChild<QWidget*>("offer-picture") && !top->findChild<QWidget*>("offer-ring");
  }));
  shoot("message_dialog_picture");
  closeTop();
}

}  // namespace
}  // namespace ostrel::ui
