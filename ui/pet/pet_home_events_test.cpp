// The home screen's reactions to the controller's events, its message pop-up
// and banner, on a real navigator in a 420 × 720 page, with the events going
// through the screen's own stream and pet animation.
#include "ui/pet/pet_home_events.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/messages/testing/message_test_env.h"
#include "ui/pet/pet_home_page.h"
#include "ui/pet/promo_banner.h"
#include "ui/pet/streak_model.h"
#include "ui/pet/testing/home_test_deps.h"
#include "ui/settings/exit_country_names.h"
#include "ui/theme/pet_dialog.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::FakeHomeController;
using testing::messageOf;
using P = VudEdePhase;

// Builds a real home page on a test navigator with fake time. Messages go through a test center
// and analytics sink, and the events are fed through the fake controller's stream, so each one
// passes the page's pet animation before reaching PetHomeEvents.
class HomeEventsTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    testing::showEnglishHome(nav);
    // The onboarding route is replaced by a blank widget named onboarding, so nav.stack() can show
    // it; TearDown restores the saved factory.
    savedOnboarding = AppRouting::onboarding;
    AppRouting::onboarding = [](QWidget*) {
      auto* w = new QWidget;
      w->setObjectName("onboarding");
      return w;
    };
    open();
  }
  void TearDown() override {
    // page is a QPointer, so this is harmless when a test has already deleted the page.
    delete page;
    AppRouting::onboarding = savedOnboarding;
  }

  // Logs the name, waits one fake second and logs it done, so a test can see the order of the
  // sign-out steps and release them one at a time by advancing time.
  QCoro::Task<void> step(QString name) {
    log << name;
    auto wait = nav.time.delay(1s);
    co_await wait;
    log << name + " done";
  }

  PetHomeDeps deps() {
    PetHomeDeps d = testing::fakeHomeDeps(nav, frames, streak, controller, &controllerLog);
    d.preload = [](const QString&) {};
    d.deviceLimit = [] { return qint64(3); };
    d.neighbours.covering = &covering;
    d.neighbours.devicesPage = [] { return new QWidget; };
    // The test center and opener record shown and dismissed stats, message analytics and opened
    // URLs for the assertions.
    d.events.messages = env.center.get();
    d.events.openUrl = env.opener();
    d.events.resetRetryBrake = [this] { return step("resetRetryBrake"); };
    // Logging the analytics user-id count when logout starts shows whether Analytics::reset had
    // already run.
    d.events.logout = [this] {
      log << QStringLiteral("analytics reset %1").arg(env.sink.userIds.size());
      return step("logout");
    };
    // Completes at once, so only the 2 s wait in front of it decides when it is logged.
    d.events.requestReview = [this]() -> QCoro::Task<void> {
      log << "requestAutomatic";
      co_return;
    };
    return d;
  }
  void open() {
    page = new PetHomePage(deps());
    page->setObjectName("home");
    (void)nav.navigator.push(page);
    // Every dirt burst is recorded as a position and count pair.
    page->setAnimation({{}, {}, {}, [this](double x, int n) { bursts.emplace_back(x, n); }});
    QCoreApplication::processEvents();
  }
  void emitEvent(const VudEdeEvent& event) {
    // Processing events lets the pet animation release the event to the handler before the caller
    // checks anything.
    controller->stream.add(event);
    QCoreApplication::processEvents();
  }
  // An empty string stands for no snack showing.
  QString snack() {
    SnackHost* host = nav.navigator.snackHost();
    return host->isShowing() ? host->text() : QString();
  }
  PetDialog* petDialog() {
    Route* top = nav.navigator.currentRoute();
    return top ? top->findChild<PetDialog*>() : nullptr;
  }
  // The dialog labels hold HTML, so their plain text is compared.
  QString dialogText(PetDialog* d, const char* name) {
    QTextDocument doc;
    doc.setHtml(d->findChild<QLabel*>(name)->text());
    return doc.toPlainText();
  }
  template <class T = QWidget>
  T* offerPart(const char* name) {
    Route* top = nav.navigator.currentRoute();
    return top ? top->findChild<T*>(name) : nullptr;
  }
  void setMessages(QList<AppMessage> messages) {
    controller->messageList = std::move(messages);
    controller->notify();
    QCoreApplication::processEvents();
  }
  PromoBanner* banner() {
    // Only the visible banner counts, since a replaced one can still exist until its deferred
    // deletion.
    const auto all = page->findChild<QWidget*>("pet-message-banner")->findChildren<PromoBanner*>();
    for (PromoBanner* b : all) {
      if (b->isVisibleTo(page)) return b;
    }
    return nullptr;
  }

  testing::MessageTestEnv env;
  testing::TestNavigator nav;
  testing::FakeFrames frames;
  StreakModel streak{nav.time};
  ObservableValue<bool> covering{false};
  QStringList controllerLog, log;
  std::vector<std::pair<double, int>> bursts;
  FakeHomeController* controller = nullptr;
  // QPointer, so tests can check that the page was deleted.
  QPointer<PetHomePage> page;
  std::function<QWidget*(QWidget*)> savedOnboarding;
};

TEST_F(HomeEventsTest, SnacksOfTheEvents) {
  struct Row {
    const char* name;
    std::shared_ptr<VudEdeEvent> event;
    QString snack;
  };
  const Row rows[] = {
      {"error with a message, network", std::make_shared<ConnectErrorEvent>(true, "x"), "Error: x"},
      {"error with a message", std::make_shared<ConnectErrorEvent>(false, "x"), "Error: x"},
      {"network error", std::make_shared<ConnectErrorEvent>(true),
       "No internet connection. Check your network and try again."},
      {"other error", std::make_shared<ConnectErrorEvent>(false), "Couldn't connect — check the config / network"},
      {"rate limited", std::make_shared<ExitCountryRateLimitedEvent>(),
       "Country changed too often — connected automatically for now"},
      {"switch stayed", std::make_shared<ServerSwitchStayedEvent>(),
       "Other servers didn't respond — you're still on the previous one"},
      {"consent unavailable", std::make_shared<VpnConsentUnavailableEvent>(),
       "This device doesn't let VPN apps ask for permission, so Ostrel can't turn on here. Check for a system update "
       "or use Ostrel on another device."},
      {"busy, served", std::make_shared<ExitCountryFallbackEvent>("DE", "NL", ExitLocationReason::busy),
       "🇩🇪 Germany is overloaded right now — connected via 🇳🇱 Netherlands"},
      {"busy, none served", std::make_shared<ExitCountryFallbackEvent>("DE", "", ExitLocationReason::busy),
       "🇩🇪 Germany is overloaded right now — connected automatically for now"},
      {"unavailable, served", std::make_shared<ExitCountryFallbackEvent>("DE", "NL", ExitLocationReason::unavailable),
       "🇩🇪 Germany: servers aren't responding right now. Connected via 🇳🇱 Netherlands — we'll switch back as soon "
       "as they're up."},
      {"no reason, none served", std::make_shared<ExitCountryFallbackEvent>("DE", "", ExitLocationReason::none),
       "🇩🇪 Germany: servers aren't responding right now. Connected via another country for now."},
      {"server changed", std::make_shared<ServerChangedEvent>(), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous row's snack is hidden, so a row that shows none, such as server changed, can
    // expect an empty text.
    nav.navigator.snackHost()->hideSnack();
    emitEvent(*row.event);
    EXPECT_EQ(snack(), row.snack);
    // Depth 1 means no event in the table opened a dialog.
    EXPECT_EQ(nav.navigator.depth(), 1);
  }
  // Only the server-changed row bursts, once, with the values _handleEvent passes.
  EXPECT_EQ(bursts, (std::vector<std::pair<double, int>>{{1.0, 3}}));
}

TEST_F(HomeEventsTest, FallbackNamesInTheCataloguesLanguage) {
  // The page is rebuilt under a Russian localization scope, so the fallback snack must take its
  // country names from that catalogue.
  delete page;
  delete nav.navigator.findChild<LocalizationScope*>();
  new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"ru")));
  open();
  emitEvent(ExitCountryFallbackEvent("DE", "NL", ExitLocationReason::busy));
  const QString text = snack();
  EXPECT_TRUE(text.startsWith("🇩🇪 " + exitCountryName("DE", "ru"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith("🇳🇱 " + exitCountryNameVia("NL", "ru"))) << text.toStdString();
}

TEST_F(HomeEventsTest, ServiceDialogAndOneDeviceLimitDialog) {
  emitEvent(VpnPermissionDeniedEvent());
  PetDialog* d = petDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(dialogText(d, "petDialogTitle"), "Ostrel service isn't running");
  EXPECT_EQ(dialogText(d, "petDialogBody"), "Ostrel service is not running. Reinstall Ostrel or restart your PC.");
  EXPECT_EQ(d->confirmButton()->text(), "OK");
  EXPECT_EQ(d->cancelButton(), nullptr);
  // A dialog built from the worry asset, with its picture sized the same, serves as the reference
  // image for a pixel comparison.
  PetDialog worry("assets/pet/e_worry.png", "", "", "", std::nullopt);
  worry.picture()->resize(d->picture()->size());
  EXPECT_EQ(d->picture()->grab().toImage(), worry.picture()->grab().toImage());
  d->confirmButton()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(nav.navigator.depth(), 1);

  // A second device-limit event while the first dialog is open adds no route.
  emitEvent(DeviceLimitEvent(3));
  emitEvent(DeviceLimitEvent(3));
  EXPECT_EQ(nav.navigator.depth(), 2);
  ASSERT_NE(petDialog(), nullptr);
  EXPECT_EQ(dialogText(petDialog(), "petDialogTitle"), "Device limit reached");
  EXPECT_TRUE(page->deviceLimitOpen());
}

TEST_F(HomeEventsTest, SessionExpiredSignsOutInOrderAndLeavesOnlyTheOnboarding) {
  // The sign-out must run the same way whether the dialog closes by OK or by the back action.
  for (bool byBack : {false, true}) {
    SCOPED_TRACE(byBack ? "closed by the back action" : "closed by OK");
    // The previous pass ended with the page deleted, so a new one is opened.
    if (!page) open();
    log.clear();
    emitEvent(SessionExpiredEvent());
    PetDialog* d = petDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dialogText(d, "petDialogTitle"), "Session expired");
    EXPECT_EQ(dialogText(d, "petDialogBody"),
              "You're signed out — this happens after switching devices or signing in somewhere else. Sign in again "
              "to reconnect.");
    EXPECT_EQ(d->confirmButton()->text(), "OK");
    EXPECT_EQ(d->cancelButton(), nullptr);
    // Nothing in the sign-out starts while the dialog is open.
    EXPECT_TRUE(log.isEmpty());
    const auto resetsBefore = env.sink.userIds.size();
    if (byBack) {
      nav.navigator.maybePop();
    } else {
      d->confirmButton()->click();
    }
    QCoreApplication::processEvents();
    // Only the first step has started; it waits its fake second.
    EXPECT_EQ(log, QStringList{"resetRetryBrake"});
    // The first second ends the retry-brake reset and starts logout after the analytics reset; the
    // second ends logout.
    nav.time.advance(1s);
    nav.time.advance(1s);
    EXPECT_EQ(log, (QStringList{"resetRetryBrake", "resetRetryBrake done",
                                QStringLiteral("analytics reset %1").arg(resetsBefore + 1), "logout", "logout done"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(nav.stack(), QStringList{"onboarding"});
    // The home page goes by deferred deletion, so posted deletes are flushed before checking the
    // QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
  }
}

TEST_F(HomeEventsTest, SessionExpiredAfterTheScreenWentDoesNothing) {
  emitEvent(SessionExpiredEvent());
  ASSERT_NE(petDialog(), nullptr);
  // The home route and page go while the dialog is open, then the dialog closes; five fake seconds
  // later no step has run and no onboarding was pushed.
  Route* home = nav.navigator.routes().front();
  nav.navigator.removeRoute(home);
  delete page;
  nav.navigator.removeRoute(nav.navigator.currentRoute());  // the dialog closes
  QCoreApplication::processEvents();
  nav.time.advance(5s);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_EQ(nav.navigator.depth(), 0);
}

TEST_F(HomeEventsTest, ReviewRequestTwoSecondsLaterOnlyWhenDisconnectedAndOnTop) {
  emitEvent(ReviewPromptEvent());
  // 1999 ms is just short of the 2 s wait; one more millisecond fires the request.
  nav.time.advance(1999ms);
  EXPECT_TRUE(log.isEmpty());
  nav.time.advance(1ms);
  EXPECT_EQ(log, QStringList{"requestAutomatic"});
  // The request fires only once per event.
  nav.time.advance(10s);
  EXPECT_EQ(log.size(), 1);

  log.clear();
  // While connected, the request is skipped after the wait.
  controller->phaseNow = P::connected;
  emitEvent(ReviewPromptEvent());
  nav.time.advance(2s);
  EXPECT_TRUE(log.isEmpty());

  controller->phaseNow = P::disconnected;
  emitEvent(ReviewPromptEvent());
  // Another route on top makes the home route not current, so the request is skipped.
  auto* other = new QWidget;
  other->setObjectName("other");
  (void)nav.navigator.push(other);
  nav.time.advance(2s);
  EXPECT_TRUE(log.isEmpty());
  nav.navigator.pop();

  emitEvent(ReviewPromptEvent());
  // With the page deleted during the wait, nothing is requested.
  delete page;
  nav.time.advance(2s);
  EXPECT_TRUE(log.isEmpty());
}

TEST_F(HomeEventsTest, CoverQueueHoldsReviewAndPopupUntilTheCoverLifts) {
  covering.setValue(true);
  emitEvent(ReviewPromptEvent());
  emitEvent(OfferPopupEvent(messageOf(R"({"id":"m1","type":"modal","title":"Hi"})")));
  // Not held, so its snack shows while the screen is covered.
  emitEvent(ServerSwitchStayedEvent());  // not held
  EXPECT_EQ(page->homeEvents().coverQueueSize(), 2);
  EXPECT_EQ(nav.navigator.depth(), 1);
  EXPECT_FALSE(snack().isEmpty());
  // Three seconds pass, but the held review never started its 2 s wait.
  nav.time.advance(3s);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_TRUE(env.messageEvents().isEmpty());

  // A change that leaves the screen covered releases nothing.
  covering.setValue(true);  // still covered: nothing moves
  EXPECT_EQ(page->homeEvents().coverQueueSize(), 2);
  const int rebuilds = page->rebuilds();
  // Lifting the cover replays both events in order and rebuilds once.
  covering.setValue(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(page->homeEvents().coverQueueSize(), 0);
  EXPECT_EQ(page->rebuilds(), rebuilds + 1);
  EXPECT_EQ(env.messageEvents(), QStringList{"message_view:m1"});
  ASSERT_NE(offerPart("offer-card"), nullptr);
  offerPart<QToolButton>("offer-close")->click();
  QCoreApplication::processEvents();
  // The review's 2 s wait started at the replay, so it fires only now.
  nav.time.advance(2s);  // the review request, handled first, waited its 2 s
  EXPECT_EQ(log, QStringList{"requestAutomatic"});
}

TEST_F(HomeEventsTest, PopupMarksShowsAndRecordsHowItClosed) {
  const AppMessage dismissed = messageOf(R"({"id":"m1","type":"modal","title":"Hi"})");
  emitEvent(OfferPopupEvent(dismissed));
  ASSERT_NE(offerPart("offer-card"), nullptr);
  // The message is marked shown and its view logged before anything is clicked.
  EXPECT_EQ(env.stat("m1").shown, 1);
  EXPECT_EQ(env.messageEvents(), QStringList{"message_view:m1"});
  EXPECT_EQ(env.sink.last("message_view").value("segment", std::string()), "s1");
  offerPart<QPushButton>("offer-not-now")->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return env.stat("m1").dismissed; }));
  EXPECT_EQ(env.messageEvents(), (QStringList{"message_view:m1", "message_dismiss:m1"}));
  EXPECT_EQ(env.sink.last("message_dismiss").value("bucket", std::string()), "b1");
  EXPECT_TRUE(env.stat("m1").dismissed);
  // Once dismissed, the message is no longer picked for a pop-up.
  EXPECT_EQ(env.center->pickPopup({dismissed}), std::nullopt);

  env.sink.events.clear();
  const AppMessage used = messageOf(R"({"id":"m2","type":"fullscreen","cta_action":"url","deeplink":"https://example.com/offer"})");
  emitEvent(OfferPopupEvent(used));
  // The call to action records a click, opens the deep link and marks the message actioned, not
  // dismissed.
  offerPart<QPushButton>("offer-cta")->click();
  ASSERT_TRUE(testing::runLoopUntil([&] { return !env.opened.isEmpty(); }));
  EXPECT_EQ(env.messageEvents(), (QStringList{"message_view:m2", "message_click:m2"}));
  EXPECT_TRUE(env.stat("m2").actioned);
  EXPECT_FALSE(env.stat("m2").dismissed);
  EXPECT_EQ(env.opened, QList<QUrl>{QUrl("https://example.com/offer")});
  EXPECT_EQ(env.center->pickPopup({used}), std::nullopt);

  // The screen goes while the dialog is open: nothing after it.
  env.sink.events.clear();
  emitEvent(OfferPopupEvent(messageOf(R"({"id":"m3","type":"modal"})")));
  // The screen goes while the modal is open: the view was logged, but no dismissal follows.
  Route* home = nav.navigator.routes().front();
  nav.navigator.removeRoute(home);
  delete page;
  nav.navigator.removeRoute(nav.navigator.currentRoute());
  QCoreApplication::processEvents();
  EXPECT_EQ(env.messageEvents(), QStringList{"message_view:m3"});
  EXPECT_FALSE(env.stat("m3").dismissed);
}

TEST_F(HomeEventsTest, BannerInThePanel) {
  QWidget* slot = page->findChild<QWidget*>("pet-message-banner");
  // The slot stays hidden until a banner message is picked.
  EXPECT_FALSE(slot->isVisibleTo(page));
  const qint64 now = nav.time.nowSeconds();
  // 90061 s is 86400 + 3600 + 61, one day and one hour with a minute and a second to spare, which
  // the subtitle shows as 1д 1ч.
  const AppMessage once = AppMessage::fromJson(
      Json{{"id", "b1"}, {"title", "Sale"}, {"body", "Half price"}, {"rules", {{"max_show", 1}}},
           {"data", {{"expires_at", now + 90061}}}});
  // Of the two messages, pickBanner chooses b1.
  setMessages({messageOf(R"({"id":"pop","type":"modal"})"), once});
  PromoBanner* first = banner();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->findChild<QLabel*>("promo-subtitle")->text(), "через 1д 1ч");
  // 10 px below the figures (no update banner shows).
  QWidget* figures = page->findChild<QWidget*>("pet-stat-rate");
  // The banner's top sits 10 px below the bottom of the stat figures.
  EXPECT_EQ(first->mapTo(page, QPoint(0, 0)).y() - (figures->mapTo(page, QPoint(0, 0)).y() + figures->height()), 10);
  EXPECT_EQ(first->width(), 420 - 2 * PetHomePage::kPanelMargin);
  EXPECT_EQ(env.stat("b1").shown, 1);
  EXPECT_EQ(env.messageEvents(), QStringList{"message_view:b1"});
  // max_show 1: not picked at the next rebuild.
  controller->notify();
  QCoreApplication::processEvents();
  EXPECT_EQ(banner(), nullptr);
  EXPECT_FALSE(slot->isVisibleTo(page));

  // Marked shown and viewed once per id for this screen, however often built.
  env.sink.events.clear();
  const AppMessage often = messageOf(R"({"id":"b2","title":"Sale","cta_action":"url","deeplink":"ostrel://main"})");
  setMessages({often});
  PromoBanner* shown = banner();
  // Repeated rebuilds with the same message keep the same widget and count its view once.
  for (int i = 0; i < 3; ++i) controller->notify();
  EXPECT_EQ(banner(), shown);  // the same banner stays
  EXPECT_EQ(env.stat("b2").shown, 1);
  EXPECT_EQ(env.messageEvents(), QStringList{"message_view:b2"});
  setMessages({});
  EXPECT_EQ(banner(), nullptr);
  // Shown again on the same screen, b2 is not marked shown a second time, because _bannerSeen
  // still holds its id.
  setMessages({often});
  EXPECT_EQ(env.stat("b2").shown, 1);
  ASSERT_NE(banner(), nullptr);
  QTest::mouseClick(banner(), Qt::LeftButton);
  ASSERT_TRUE(testing::runLoopUntil([&] { return !env.opened.isEmpty(); }));
  EXPECT_EQ(env.messageEvents(), (QStringList{"message_view:b2", "message_click:b2"}));
  EXPECT_EQ(env.opened, QList<QUrl>{QUrl("ostrel://main")});
  EXPECT_TRUE(env.stat("b2").actioned);

  // A new screen shows it again and counts it again.
  env.sink.events.clear();
  // Each new page has an empty _bannerSeen, so two pages showing b3 count two views.
  delete page;
  open();
  const AppMessage again = messageOf(R"({"id":"b3","title":"Again"})");
  setMessages({again});
  delete page;
  open();
  setMessages({again});
  EXPECT_EQ(env.stat("b3").shown, 2);
  EXPECT_EQ(env.messageEvents(), (QStringList{"message_view:b3", "message_view:b3"}));
}

}  // namespace
}  // namespace ostrel::ui
