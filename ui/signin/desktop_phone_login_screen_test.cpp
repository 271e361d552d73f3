/*
 * Tests the phone sign-in screen against a fake backend, virtual time and fake frames. The start
 * fake counts fetches, waits at startGate, may throw, and returns listed nonces and then generated
 * ones. The poll fake returns pollAnswer. The completion fake records each method and payload,
 * waits at completionGate and returns completionAnswer. The done fake counts runs and keeps its
 * context. The last test instead runs the default start request against a loopback server and
 * checks the client name it sends.
 */
#include "ui/signin/desktop_phone_login_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>

#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/foundation/qr_code_view.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/reply_gate.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/records/deployment_settings.h"
#include "ui/records/pairing_link.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/tabular_figures.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::findByKey;

const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

// The phone screen in English at 420 × 720 over a "signin" page, on the
// navigator's virtual time, with a fake backend and a fake completion.
class DesktopPhoneLoginScreenTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    applyPetTheme(&navigator);
    new LocalizationScope(&navigator, english());
    navigator.resize(420, 720);
    auto* signin = new QWidget;
    signin->setObjectName("signin");
    navigator.push(signin);
    navigator.show();
  }

  DesktopPhoneLoginScreen* open() {
    DesktopPhoneLoginDeps deps;
    deps.time = &nav.time;
    deps.frames = &frames;
    deps.start = [this]() -> QCoro::Task<Json> {
      ++fetches;
      // A closed gate holds the fetch here until the test opens it.
      auto wait = startGate.pass();
      co_await wait;
      // Throwing stands for a start request that cannot reach any server.
      if (startFails) throw std::runtime_error("all api bases unreachable");
      // The nth fetch uses nonces[n − 1] when present. Otherwise it makes one, for example
      // "later-code-abcdefgh2" for a second fetch when nonces has one entry.
      co_return Json{{"nonce", nonces.value(fetches - 1, QStringLiteral("later-code-abcdefgh%1").arg(fetches)).toStdString()}};
    };
    deps.poll = [this](QString) -> QCoro::Task<TvLoginPoll> {
      ++polls;
      co_return pollAnswer;
    };
    screen = new DesktopPhoneLoginScreen(
        english(),
        [this](QString method, std::optional<Json> payload) -> QCoro::Task<bool> {
          completions.append(method);
          payloads.push_back(payload);
          auto wait = completionGate.pass();
          co_await wait;
          co_return completionAnswer;
        },
        [this](QWidget* context) {
          ++doneRuns;
          doneContext = context;
        },
        deps);
    // Pushed with the screen's own page options, so the navigator asks allowsBack before popping.
    navigator.push(screen, screen->pageOptions());
    return screen;
  }
  // The first frame ends: the controller fetches its first code.
  void firstFrame() { frames.endFrame(); }

  QString text(const char* key) { return findByKey<QLabel>(screen, key)->text(); }
  // Checks visibility relative to the screen, so hidden ancestors inside the page count as hidden.
  bool shown(const char* key) {
    auto* widget = screen->findChild<QWidget*>(key);
    return widget != nullptr && widget->isVisibleTo(screen);
  }
  // Returns nullptr for zero views and also for more than one, so a stale code left beside a new
  // one fails the test.
  QrCodeView* qr() {
    const auto views = screen->findChildren<QrCodeView*>();
    return views.size() == 1 ? views.front() : nullptr;
  }

  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  testing::FakeFrames frames;
  testing::ReplyGate startGate, completionGate;
  QStringList nonces{"abcdefghijklmnop"};
  bool startFails = false;
  int fetches = 0;
  int polls = 0;
  TvLoginPoll pollAnswer = TvLoginPoll::pending;
  QStringList completions;
  std::vector<std::optional<Json>> payloads;
  bool completionAnswer = true;
  int doneRuns = 0;
  QWidget* doneContext = nullptr;
  DesktopPhoneLoginScreen* screen = nullptr;
};

TEST_F(DesktopPhoneLoginScreenTest, ShowsTheCodeTheCheckCodeAndTheCountdown) {
  open();
  // Nothing is fetched until firstFrame() ends the fake frame.
  EXPECT_EQ(fetches, 0) << "the first code is fetched after the first frame";
  EXPECT_EQ(text("desktop-qr-status"), "Getting a code…");
  EXPECT_TRUE(shown("desktop-qr-spinner"));
  EXPECT_TRUE(shown("desktop-qr-status-spinner"));
  EXPECT_FALSE(shown("desktop-qr-check-code"));
  EXPECT_FALSE(shown("desktop-qr-refresh"));
  firstFrame();

  const QString url = "https://" + DeploymentSettings::current().webHost + "/tv?n=abcdefghijklmnop";
  EXPECT_EQ(text("desktop-qr-status"), "Waiting for your phone…");
  EXPECT_FALSE(shown("desktop-qr-status-spinner"));
  EXPECT_EQ(text("desktop-qr-check-code"), QString::fromUtf16(u"Code \u2066818 357\u2069"));  // one left-to-right run
  // The countdown starts at 9:30 and loses one second for each virtual second, redrawn by the
  // screen's timer.
  EXPECT_EQ(text("desktop-qr-refresh"), "New code in 9:30");
  ASSERT_NE(findByKey<QrCodeView>(screen, "desktop-qr:" + url), nullptr);
  EXPECT_EQ(qr()->text(), url);
  EXPECT_FALSE(shown("desktop-qr-spinner"));
  EXPECT_FALSE(shown("desktop-qr-expired-new-code"));
  nav.time.advance(1s);
  EXPECT_EQ(text("desktop-qr-refresh"), "New code in 9:29");

  // Geometry: the card centred in the body, the code 200 square inside its 14
  // of padding, the check code 10 below the card.
  QApplication::processEvents();  // the layout follows the shown check code
  auto* card = findByKey<QWidget>(screen, "desktop-qr-card");
  const QRect cardBox(card->mapTo(screen, QPoint()), card->size());
  // 200 for the code plus 14 of padding and a 1 px border on each side.
  EXPECT_EQ(cardBox.width(), 230);
  QWidget* body = card->parentWidget();
  EXPECT_NEAR(cardBox.center().x(), body->mapTo(screen, body->rect().center()).x(), 1);
  const QRect qrBox(qr()->mapTo(screen, QPoint()), qr()->size());
  EXPECT_EQ(qrBox.size(), QSize(200, 200));
  // 15 = 14 of padding + 1 of border.
  EXPECT_EQ(qrBox.topLeft() - cardBox.topLeft(), QPoint(15, 15));
  auto* code = findByKey<QLabel>(screen, "desktop-qr-check-code");
  // QRect::bottom() is inclusive, so 1 is added to get the edge right below the card.
  EXPECT_EQ(code->mapTo(screen, QPoint()).y() - (cardBox.bottom() + 1), 10);
  EXPECT_EQ(code->font().weight(), QFont::ExtraBold);
  EXPECT_EQ(code->font().letterSpacing(), 1.5);
  EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);

  EXPECT_EQ(findByKey<QLabel>(screen, "desktop-qr-path-iphone")->accessibleName(),
            "iPhone: ⚙ Settings → Devices → Scan QR code");
  EXPECT_EQ(findByKey<QLabel>(screen, "desktop-qr-path-android")->accessibleName(),
            "Android: ⚙ Settings → Scan QR code, or just point the phone's camera at the code");
  EXPECT_EQ(findByKey<QPushButton>(screen, "desktop-qr-new-code")->text(), "New code");
  EXPECT_EQ(findByKey<QPushButton>(screen, "desktop-qr-other-ways")->text(), "Other ways to sign in");
}

TEST_F(DesktopPhoneLoginScreenTest, CountdownRoundsSecondsUpAndStopsAtZero) {
  const struct {
    std::chrono::milliseconds left;
    const char* text;
  } cases[] = {{570000ms, "9:30"}, {569001ms, "9:30"}, {569000ms, "9:29"}, {65000ms, "1:05"},
               {1ms, "0:01"},      {0ms, "0:00"},      {-3000ms, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(DesktopPhoneLoginScreen::countdownText(c.left), c.text) << c.left.count();
}

TEST_F(DesktopPhoneLoginScreenTest, OfflineFadesTheCodeAndKeepsTheCheckCode) {
  open();
  firstFrame();
  pollAnswer = TvLoginPoll::unavailable;
  // The next poll answers unavailable within these two seconds, which turns the phase offline.
  nav.time.advance(2s);
  EXPECT_EQ(text("desktop-qr-status"), "Can't reach Ostrel. Retrying…");
  EXPECT_TRUE(shown("desktop-qr-status-spinner"));
  ASSERT_NE(qr(), nullptr);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(qr()->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.35);
  EXPECT_EQ(text("desktop-qr-check-code"), QString::fromUtf16(u"Code \u2066818 357\u2069"));  // one left-to-right run
  EXPECT_FALSE(shown("desktop-qr-refresh"));

  pollAnswer = TvLoginPoll::pending;
  // A pending poll brings the phase back from offline, and the code returns to full opacity.
  nav.time.advance(4s);
  EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);

  // A new code that cannot be fetched keeps the old one, faded.
  startFails = true;
  // The refetch fails, so the faded old code and the offline status stay.
  findByKey<QPushButton>(screen, "desktop-qr-new-code")->click();
  EXPECT_EQ(text("desktop-qr-status"), "Can't reach Ostrel. Retrying…") << "the old code stays while refetching";
}

TEST_F(DesktopPhoneLoginScreenTest, ExpiredOffersANewCodeWithTheFocus) {
  open();
  firstFrame();
  // Long enough for the automatic codes to run out and the last code to expire, after four fetches
  // in all.
  nav.time.advance(2280s);
  EXPECT_EQ(fetches, 4);
  EXPECT_EQ(text("desktop-qr-status"), "The code has expired. Get a new one when you're ready.");
  EXPECT_FALSE(shown("desktop-qr-check-code"));
  EXPECT_FALSE(shown("desktop-qr-refresh"));
  EXPECT_FALSE(shown("desktop-qr-status-spinner"));
  EXPECT_EQ(qr(), nullptr);
  auto* newCode = findByKey<QPushButton>(screen, "desktop-qr-expired-new-code");
  ASSERT_TRUE(newCode->isVisibleTo(screen));
  // The expired button takes focus when it first appears.
  EXPECT_EQ(screen->window()->focusWidget(), newCode);
  newCode->click();
  // Only a manual click fetches again after expiry.
  EXPECT_EQ(fetches, 5);
  EXPECT_EQ(text("desktop-qr-status"), "Waiting for your phone…");
  EXPECT_FALSE(newCode->isVisibleTo(screen));
}

TEST_F(DesktopPhoneLoginScreenTest, WhileSigningInTheScreenStaysAndTheDoneActionRunsOnce) {
  open();
  firstFrame();
  const Json payload{{"status", "ok"}, {"token", "t"}, {"config", "c"}, {"account_id", "a"}};
  pollAnswer = TvLoginPoll::approved(payload);
  // Holding the completion keeps the screen in the signing-in phase for the checks below.
  completionGate.close();
  nav.time.advance(2s);
  EXPECT_EQ(text("desktop-qr-status"), "Signing in…");
  EXPECT_TRUE(screen->busy());

  // Escape, back, other ways and new code are all refused while busy; the stack and the fetch
  // count show nothing happened.
  testing::pressKey(navigator.currentRoute(), Qt::Key_Escape);
  EXPECT_FALSE(navigator.maybePop());
  findByKey<QPushButton>(screen, "desktop-qr-other-ways")->click();
  findByKey<QPushButton>(screen, "desktop-qr-new-code")->click();
  EXPECT_EQ(nav.stack(), (QStringList{"signin", "desktopPhoneLogin"}));
  EXPECT_EQ(fetches, 1);

  // Opening the gate finishes the completion, so the done action runs with the screen as its
  // context.
  completionGate.open();
  EXPECT_EQ(completions, QStringList{"phone_qr"});
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0], payload);
  EXPECT_EQ(doneRuns, 1);
  EXPECT_EQ(doneContext, screen);
  // An extra change while done must not run the done action again.
  emit screen->controller().changed();  // done told once more
  EXPECT_EQ(doneRuns, 1);
}

TEST_F(DesktopPhoneLoginScreenTest, ARejectedSignInBringsANewCode) {
  // A second nonce lets the test tell the refetched code from the first one.
  nonces << "second-code-abcdefgh";
  open();
  firstFrame();
  // A completion that answers false makes the controller fetch a new code instead of finishing.
  completionAnswer = false;
  pollAnswer = TvLoginPoll::approved(Json{{"status", "ok"}});
  nav.time.advance(2s);
  EXPECT_EQ(doneRuns, 0);
  EXPECT_EQ(fetches, 2);
  EXPECT_EQ(text("desktop-qr-status"), "Waiting for your phone…");
  EXPECT_EQ(text("desktop-qr-check-code"),
            english().desktopQrCode(leftToRightRun(pairingCheckCode(QStringLiteral("second-code-abcdefgh")))));
}

TEST_F(DesktopPhoneLoginScreenTest, BackAndOtherWaysCloseTheScreenWhenIdle) {
  open();
  firstFrame();
  // Idle, so the back action is allowed and the screen pops.
  EXPECT_TRUE(navigator.maybePop());
  EXPECT_EQ(nav.stack(), QStringList{"signin"});
  open();
  firstFrame();
  findByKey<QPushButton>(screen, "desktop-qr-other-ways")->click();
  EXPECT_EQ(nav.stack(), QStringList{"signin"});
}

// The phone screen names its client "windows" when it asks for a code.
class DesktopPhoneLoginRequestTest : public testing::SignInLoopbackTest {};

TEST_F(DesktopPhoneLoginRequestTest, AsksForACodeAsTheWindowsClient) {
  primary.on("POST", "/api/auth/start", testing::LoopbackReply::json(200, R"({"nonce":"abcdefghijklmnop"})"));
  primary.on("GET", "/api/auth/poll", testing::LoopbackReply::json(200, R"({"status":"pending"})"));
  testing::TestNavigator nav;
  new LocalizationScope(&nav.navigator, english());
  testing::FakeFrames frames;
  auto* screen = new DesktopPhoneLoginScreen(
      english(), [](QString, std::optional<Json>) -> QCoro::Task<bool> { co_return false; }, [](QWidget*) {},
      {.time = &time, .frames = &frames});
  nav.navigator.push(screen);
  frames.endFrame();
  // The loopback replies arrive through the event loop, so the test spins it until the first code
  // is waiting.
  ASSERT_TRUE(testing::runLoopUntil([&] { return screen->controller().phase() == TvLoginPhase::waiting; }));
  const auto sent = requests();
  ASSERT_FALSE(sent.isEmpty());
  EXPECT_EQ(sent.front().path(), "/api/auth/start");
  const Json body = Json::parse(sent.front().body.toStdString());
  EXPECT_EQ(body.value("client", ""), "windows");
}

}  // namespace
}  // namespace ostrel::ui
