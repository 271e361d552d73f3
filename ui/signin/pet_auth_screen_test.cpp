/*
 * Tests for PetAuthScreen, run through a PetAuthFixture that supplies a navigator, two loopback
 * backends (primary and fallback), a fake clock, a frame scheduler and records of the links handed
 * to the opener. Each test opens the screen and then checks one area: the layout at several sizes,
 * which buttons show, or one flow. The flows are the Telegram start and poll, recovery of a stored
 * nonce or a provisioning capability, device-link claims and scanned codes. Answers queued with
 * `on` are used once, in order, while `always` answers every request. runWaitsUntil moves the fake
 * clock past the flows' waits, and frames.endFrame() releases the work the screen holds until its
 * first frame.
 */
#include "ui/signin/pet_auth_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/foundation/testing/find_by_key.h"
#include "ui/signin/testing/pet_auth_fixture.h"
#include "ui/signin/wait_dialog.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::findByKey;
using testing::hasKey;
using testing::LoopbackReply;
using testing::runLoopUntil;

// The start and poll paths of the Telegram flow; kSignedIn is a poll answer that carries a
// session, so the flow ends on the home route.
constexpr char kStart[] = "/api/auth/start";
constexpr char kPoll[] = "/api/auth/poll";
constexpr char kSignedIn[] = R"({"status":"ok","token":"t","config":"c","account_id":"a"})";
constexpr char kDeviceLink[] = "ostrel://link?c=zzzzzzzzzzzzzzzzzz";

class PetAuthScreenTest : public testing::PetAuthFixture {
 protected:
  // Answers every start request with a deep link and a nonce built from `nonce`; with the default
  // both carry n1, which the tests later find in the poll target and in the stored nonce.
  void startAnswers(const char* nonce = "n1") {
    primary.always("POST", kStart,
                   LoopbackReply::json(200, QByteArray(R"({"deeplink":"https://t.me/rodiravuzorodo?start=)") + nonce +
                                                R"(","nonce":")" + nonce + R"("})"));
  }
  // Null both when the navigator has no route and when the top route shows something other than a
  // wait dialog.
  WaitDialog* waitDialog() const {
    return navigator.currentRoute() ? qobject_cast<WaitDialog*>(navigator.currentRoute()->content()) : nullptr;
  }
  // Only one frame exists at a time, so a missing row means the column was built.
  QString heroKey() const { return hasKey(screen, "pet-auth-row") ? "pet-auth-row" : "pet-auth-column"; }
  int heroSize() const { return findByKey<QWidget>(screen, "pet-auth-hero")->property("heroSize").toInt(); }
  // Matches on the path alone, so polls sent as kPoll with a nonce query are still found; the
  // query stays in `target`.
  QList<testing::LoopbackRequest> requestsTo(const QByteArray& path) {
    QList<testing::LoopbackRequest> found;
    for (const auto& request : requests()) {
      if (request.path() == path) found.append(request);
    }
    return found;
  }
};

// Worked cases: at 1000 × 500 the width is at least 600, 1000 > 1.2 × 500 = 600 and 500 < 560, so
// the row is used; at 700 × 590 the limit is 1.2 × 590 = 708, so the column is used. The least
// height is H − 40 for the row (500 gives 460) and H − 56 for the column (300 gives 244).
TEST_F(PetAuthScreenTest, LayoutFollowsTheAvailableSize) {
  open();
  const struct {
    QSize size;
    const char* key;
    int hero;
    int minHeight;
  } cases[] = {
      {{1000, 500}, "pet-auth-row", 190, 460},     {{600, 520}, "pet-auth-column", 140, 464},
      {{420, 450}, "pet-auth-column", 96, 394},    {{420, 720}, "pet-auth-column", 190, 664},
      {{800, 600}, "pet-auth-column", 190, 544},   // not below 560 high
      {{700, 590}, "pet-auth-column", 190, 534},   // not wider than 1.2 × its height
      {{599, 300}, "pet-auth-column", 96, 244},    // narrower than 600
      {{700, 330}, "pet-auth-row", 130, 290},
  };
  // Each resize must rebuild the frame, so the key, the hero's size, the glow's width and the
  // least height are all read again for every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(QString("%1 × %2").arg(c.size.width()).arg(c.size.height()).toStdString());
    navigator.resize(c.size);
    EXPECT_EQ(heroKey(), c.key);
    EXPECT_EQ(heroSize(), c.hero);
    EXPECT_EQ(findByKey<QWidget>(findByKey<QWidget>(screen, "pet-auth-hero"), "pet-auth-glow")->width(), c.hero);
    EXPECT_EQ(findByKey<QWidget>(screen, c.key)->minimumHeight(), c.minHeight);
  }
  // The column keeps to 520 wide, the row's buttons to 420.
  navigator.resize(1000, 800);
  // The widths are polled through the event loop instead of read at once, since they are checked
  // only after the resize has been laid out.
  EXPECT_TRUE(runLoopUntil([&] { return findByKey<QWidget>(screen, "pet-auth-column")->width() == 520; }));
  navigator.resize(1400, 500);
  EXPECT_TRUE(runLoopUntil([&] { return findByKey<QWidget>(screen, "pet-auth-buttons")->width() == 420; }));
  // No room at all.
  EXPECT_EQ(PetAuthScreen::layoutFor({700, 40}).minHeight, 0);
  // 56 − 56 would give zero for the column, just as 40 − 40 does for the row above.
  EXPECT_EQ(PetAuthScreen::layoutFor({300, 56}).minHeight, 0);
}

// Without a scanner exactly three sign-in buttons show, each enabled and at least its least
// height.
TEST_F(PetAuthScreenTest, ShowsThreeWaysAndTheFourthOnlyWithAScanner) {
  open();
  ASSERT_TRUE(runLoopUntil([&] { return true; }));
  EXPECT_EQ(findByKey<QLabel>(screen, "pet-auth-title")->accessibleName(), QString::fromUtf8("Your server is ready 🎉"));
  EXPECT_EQ(findByKey<QLabel>(screen, "pet-auth-subtitle")->accessibleName(),
            "Sign in to keep your access on all devices.");
  EXPECT_EQ(findByKey<QWidget>(screen, "pet-auth-mascot")->property("asset"), "assets/pet/e_wave.png");
  const struct {
    const char* key;
    const char* text;
    int minHeight;
  } buttons[] = {{"auth-phone-qr", "Sign in with your phone", 54},
                 {"auth-email", "Sign in with Email", 54},
                 {"auth-telegram", "Continue with Telegram", 52}};
  for (const auto& b : buttons) {
    auto* button = findByKey<QPushButton>(screen, b.key);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), b.text);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_GE(button->height(), b.minHeight);
  }
  EXPECT_FALSE(hasKey(screen, "auth-other-device"));

  // The scanner's answer is asked for when the screen opens, so the route is removed and a new
  // screen opened after availability is turned on.
  QrScanSupport::availableForTests = true;
  navigator.removeRoute(navigator.currentRoute());
  open();
  // scannerAvailable turns true only once the asynchronous answer arrives, and only then is the
  // fourth button present.
  ASSERT_TRUE(runLoopUntil([&] { return screen->state().scannerAvailable; }));
  auto* other = findByKey<QPushButton>(screen, "auth-other-device");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->text(), "Sign in with another device");
}

TEST_F(PetAuthScreenTest, EachButtonKeepsItsIconBeforeItsLabelInReadingOrder) {
  open();
  // The last pass goes back to left to right, which checks that switching back places the icon
  // first again.
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft, Qt::LeftToRight}) {
    navigator.setLayoutDirection(direction);
    for (const char* key : {"auth-phone-qr", "auth-email", "auth-telegram"}) {
      SCOPED_TRACE(::testing::Message() << key << (direction == Qt::RightToLeft ? " right to left" : ""));
      auto* button = findByKey<QPushButton>(screen, key);
      ASSERT_NE(button, nullptr);
      const QRect icon = findByKey<QWidget>(button, QString(key) + "-icon")->geometry();
      const QRect label = findByKey<QWidget>(button, QString(key) + "-label")->geometry();
      if (direction == Qt::LeftToRight) {
        EXPECT_LT(icon.right(), label.left());
      } else {
        EXPECT_GT(icon.left(), label.right());
      }
      // Together and centred as one.
      EXPECT_LE(std::max(icon.left(), label.left()) - std::min(icon.right(), label.right()), 16);
      EXPECT_NEAR(std::min(icon.left(), label.left()), button->width() - 1 - std::max(icon.right(), label.right()), 8);
    }
  }
}

TEST_F(PetAuthScreenTest, PhoneOpensThePhoneScreen) {
  open();
  findByKey<QPushButton>(screen, "auth-phone-qr")->click();
  EXPECT_EQ(stack(), (QStringList{"petAuth", "desktopPhoneLogin"}));
}

// Three queued poll answers (pending, pending, signed in) should give exactly three polls before
// the home route.
TEST_F(PetAuthScreenTest, TelegramSignsInOnceTheBotConfirms) {
  startAnswers();
  primary.on("GET", kPoll, LoopbackReply::json(200, R"({"status":"pending"})"));
  primary.on("GET", kPoll, LoopbackReply::json(200, R"({"status":"pending"})"));
  primary.on("GET", kPoll, LoopbackReply::json(200, kSignedIn));
  open();
  findByKey<QPushButton>(screen, "auth-telegram")->click();

  // The wait shows and stays on a click outside and on the back action.
  WaitDialog* wait = waitDialog();
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(wait->text()->accessibleName(), QString::fromUtf8("Opening Telegram…\nTap Start in the bot."));
  // A click in a corner, outside the dialog, and the back action both leave the wait in place.
  QTest::mouseClick(navigator.currentRoute(), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_FALSE(navigator.maybePop());
  QTest::keyClick(wait, Qt::Key_Escape);
  EXPECT_EQ(waitDialog(), wait);

  // The nonce is stored before Telegram opens; the start names no client.
  ASSERT_TRUE(runLoopUntil([&] { return opened.size() == 1; }));
  EXPECT_EQ(opened, QStringList{"https://t.me/rodiravuzorodo?start=n1"});
  EXPECT_EQ(nonceAtLaunch, QStringList{"n1"});
  const Json start = parseJson(requestsTo(kStart).first().body.toStdString());
  EXPECT_FALSE(start.contains("client"));

  // The message prints the stack, the number of polls and the number of waits, to show where the
  // flow stopped.
  ASSERT_TRUE(runWaitsUntil([&] { return stack() == QStringList{"home"}; }))
      << "stack " << stack().join(',').toStdString() << ", polls " << requestsTo(kPoll).size() << ", waits "
      << clock.delays.size();
  const auto polls = requestsTo(kPoll);
  ASSERT_EQ(polls.size(), 3);
  EXPECT_EQ(polls.first().target, "/api/auth/poll?nonce=n1");
  // Each delay between polls is at least two seconds of fake time.
  for (auto wait : clock.delays) EXPECT_GE(wait, 2s);
  EXPECT_EQ(Account::authMethod(), "telegram");
  // A finished sign-in clears the stored nonce, so no later recovery polls it again.
  EXPECT_EQ(Account::tgPendingNonce(), "");
  EXPECT_TRUE(snackText().isEmpty());
}

// With every poll pending the flow gives up after at least 120 seconds, but keeps n1 so that a
// later recovery can still finish the sign-in.
TEST_F(PetAuthScreenTest, TelegramWithoutConfirmationKeepsTheNonce) {
  startAnswers();
  primary.always("GET", kPoll, LoopbackReply::json(200, R"({"status":"pending"})"));
  open();
  const auto began = time.now();
  findByKey<QPushButton>(screen, "auth-telegram")->click();
  ASSERT_TRUE(runWaitsUntil([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), "Sign-in not confirmed. Open @rodiravuzorodo, tap Start and try again.");
  EXPECT_GE(time.now() - began, 120s);
  EXPECT_EQ(Account::tgPendingNonce(), "n1");
  EXPECT_EQ(stack(), QStringList{"petAuth"});
  // The guard is released on failure, so the Telegram button can start a new flow.
  EXPECT_FALSE(screen->state().telegramGuard);
}

TEST_F(PetAuthScreenTest, TelegramFailuresAreSignInErrorsInTheUsersWords) {
  const QString unfinished = "Sign-in error: Couldn't finish signing in. Try again.";
  // Nothing here opens the link (no program for it, or an address the
  // launcher refuses): a retry would not help, and the snack says what failed.
  const QString notOpened = "Sign-in error: failed to open Telegram";
  const struct {
    const char* name;
    std::optional<QByteArray> startAnswer;  // none: no backend answers
    bool launchAnswer;
    QString said;
  } cases[] = {
      {"the opener refuses", R"({"deeplink":"https://t.me/b?start=n","nonce":"n"})", false, notOpened},
      {"no nonce", R"({"deeplink":"https://t.me/b?start=n"})", true, unfinished},
      {"no deep link", R"({"nonce":"n"})", true, unfinished},
      {"a foreign scheme", R"({"deeplink":"file:///etc/passwd","nonce":"n"})", true, notOpened},
      {"no backend", std::nullopt, true,
       "Sign-in error: No internet connection. Check your network and try again."},
  };
  open();
  // The same screen serves every case, which also checks that each failure leaves the guard free
  // for the next click.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The snack is hidden first, so the wait below can only succeed on this case's own text.
    navigator.snackHost()->hideSnack();
    launchAnswer = c.launchAnswer;
    if (c.startAnswer) {
      primary.on("POST", kStart, LoopbackReply::json(200, *c.startAnswer));
    } else {
      // Closed connections on both backends produce the no-connection text; the fallback is set as
      // well, since the primary alone does not decide the outcome.
      primary.always("POST", kStart, LoopbackReply::closing());
      fallback.always("POST", kStart, LoopbackReply::closing());
    }
    findByKey<QPushButton>(screen, "auth-telegram")->click();
    ASSERT_TRUE(runWaitsUntil([&] { return !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(), c.said);
    EXPECT_EQ(stack(), QStringList{"petAuth"});  // the wait is gone
    EXPECT_FALSE(screen->state().telegramGuard);
  }
  EXPECT_EQ(opened.size(), 1);  // the file address never reached the opener
}

// Cancel removes the wait dialog but not the flow: the guard stays set and the queued confirmation
// still signs in.
TEST_F(PetAuthScreenTest, CancelClosesOnlyTheWait) {
  startAnswers();
  primary.on("GET", kPoll, LoopbackReply::json(200, R"({"status":"pending"})"));
  primary.on("GET", kPoll, LoopbackReply::json(200, kSignedIn));
  open();
  findByKey<QPushButton>(screen, "auth-telegram")->click();
  ASSERT_TRUE(runLoopUntil([&] { return opened.size() == 1; }));
  findByKey<QPushButton>(waitDialog(), "auth-wait-cancel")->click();
  EXPECT_EQ(stack(), QStringList{"petAuth"});
  EXPECT_TRUE(screen->state().telegramGuard);
  ASSERT_TRUE(runWaitsUntil([&] { return stack() == QStringList{"home"}; }));
  EXPECT_EQ(Account::authMethod(), "telegram");
}

// A nonce left from an earlier run is polled silently: no snack, no wait dialog, and only after
// the first frame.
TEST_F(PetAuthScreenTest, AStoredNonceIsPolledSilentlyForTwentySeconds) {
  awaitTask(Account::setTgPendingNonce("old"));
  primary.always("GET", kPoll, LoopbackReply::json(200, R"({"status":"pending"})"));
  open();
  EXPECT_EQ(primary.hits("GET", kPoll), 0);  // not before the first frame
  frames.endFrame();
  ASSERT_TRUE(screen->state().telegramGuard);
  const auto began = time.now();
  ASSERT_TRUE(runWaitsUntil([&] { return !screen->state().telegramGuard; }));
  // Exactly 20 seconds of fake time, with at least 10 polls in that span.
  EXPECT_EQ(time.now() - began, 20s);
  EXPECT_GE(primary.hits("GET", kPoll), 10);
  EXPECT_EQ(requestsTo(kPoll).first().target, "/api/auth/poll?nonce=old");
  // The silent recovery keeps the nonce after timing out, which lets a resume poll it again.
  EXPECT_EQ(Account::tgPendingNonce(), "old");
  EXPECT_TRUE(snackText().isEmpty());
  EXPECT_EQ(stack(), QStringList{"petAuth"});

  // A resume polls again, and a confirmation then signs in.
  primary.always("GET", kPoll, LoopbackReply::json(200, kSignedIn));
  // Inactive followed by active counts as a resume, which starts the recovery again.
  AppLifecycle::setForTests(Qt::ApplicationInactive);
  AppLifecycle::setForTests(Qt::ApplicationActive);
  ASSERT_TRUE(runLoopUntil([&] { return stack() == QStringList{"home"}; }));
  EXPECT_EQ(Account::tgPendingNonce(), "");
  EXPECT_EQ(Account::authMethod(), "telegram");
}

// The resume must not add a second poll loop beside the running Telegram flow: the poll count and
// the single pending delay stay unchanged.
TEST_F(PetAuthScreenTest, AResumeDuringTheTelegramFlowStartsNoSecondPoll) {
  startAnswers();
  primary.always("GET", kPoll, LoopbackReply::json(200, R"({"status":"pending"})"));
  open();
  frames.endFrame();
  findByKey<QPushButton>(screen, "auth-telegram")->click();
  // Waits until the flow has reached its first delay between polls.
  ASSERT_TRUE(untilWaits(1));
  const int polls = primary.hits("GET", kPoll);
  AppLifecycle::setForTests(Qt::ApplicationInactive);
  AppLifecycle::setForTests(Qt::ApplicationActive);
  // The resume starts a provisioning recovery; the check waits for it to end before comparing the
  // counts.
  ASSERT_TRUE(runLoopUntil([&] { return !screen->state().provisioningGuard; }));
  QTest::qWait(20);
  EXPECT_EQ(primary.hits("GET", kPoll), polls);
  EXPECT_EQ(clock.delays.size(), 1u);
}

// The capability expires 60 seconds from now, so the recovery polls it, and an answer without a
// method signs in as "pending".
TEST_F(PetAuthScreenTest, AResumedProvisioningWithoutAMethodSignsInAsPending) {
  storage.values[kProvisioningCapabilityKey] =
      QString(R"({"version":1,"id":"p9","secret":"s9","device_id":"d9","expires_at":%1})").arg(nowSeconds() + 60);
  primary.on("POST", "/api/auth/provision/poll",
             LoopbackReply::json(200, R"({"token":"t","config":"c","account_id":"a"})"));
  open();
  frames.endFrame();
  ASSERT_TRUE(runLoopUntil([&] { return stack() == QStringList{"home"}; }));
  EXPECT_EQ(Account::authMethod(), "pending");
  EXPECT_TRUE(snackText().isEmpty());
}

// A device link held while signed out opens the claim screen only after the first frame, in asking
// mode, and the held link is consumed.
TEST_F(PetAuthScreenTest, AHeldDeviceLinkOpensTheClaimScreenAskingFirst) {
  DeepLinkService::_pending = DeepLinkPayload{.screen = DlScreen::linkClaim, .linkCode = "zzzzzzzzzzzzzzzzzz"};
  open();
  EXPECT_EQ(stack(), QStringList{"petAuth"});
  frames.endFrame();
  ASSERT_EQ(stack(), (QStringList{"petAuth", "linkClaimThemed"}));
  auto* claim = navigator.currentRoute()->content()->findChild<LinkClaimScreen*>();
  ASSERT_NE(claim, nullptr);
  EXPECT_TRUE(claim->asking());
  EXPECT_FALSE(DeepLinkService::_pending);

  // A second code while it is open changes nothing; once it closes, a link opens one again.
  ASSERT_TRUE(DeepLinkService::linkClaimOpener);
  // The opener is called directly with a second code; linkClaimGuard keeps a second claim screen
  // from opening.
  DeepLinkService::linkClaimOpener("yyyyyyyyyyyyyyyyyy");
  EXPECT_EQ(stack(), (QStringList{"petAuth", "linkClaimThemed"}));
  navigator.maybePop();
  EXPECT_FALSE(screen->state().linkClaimGuard);
  // Once the first claim screen is closed, a dispatched link opens a new one, again asking first.
  awaitTask(DeepLinkService::dispatch(DeepLinkPayload{.screen = DlScreen::linkClaim, .linkCode = "yyyyyyyyyyyyyyyyyy"}));
  EXPECT_EQ(stack(), (QStringList{"petAuth", "linkClaimThemed"}));
  EXPECT_TRUE(navigator.currentRoute()->content()->findChild<LinkClaimScreen*>()->asking());
  // While the screen is asking, no claim reaches the backend.
  EXPECT_EQ(primary.hits("POST", "/api/auth/link/claim"), 0);

  // Gone with the screen.
  while (navigator.depth() > 0) navigator.removeRoute(navigator.currentRoute());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(DeepLinkService::linkClaimOpener);
}

// With a scanner, a scanned code is handled by what it carries; the claim request stalls so that
// the claim screen stays open.
TEST_F(PetAuthScreenTest, ScannedCodesWithAScanner) {
  QrScanSupport::availableForTests = true;
  QrScanPlatform::makeCameraView = [](QWidget* parent) { return new CameraScannerView(parent); };
  awaitTask(PlatformQrCameraPermission::request());
  primary.always("POST", "/api/auth/link/claim", LoopbackReply::stalled());
  open();
  ASSERT_TRUE(runLoopUntil([&] { return hasKey(screen, "auth-other-device"); }));
  auto scan = [&](const QString& text) {
    findByKey<QPushButton>(screen, "auth-other-device")->click();
    QrScanScreen* scanner = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
      scanner = navigator.currentRoute()->content()->findChild<QrScanScreen*>();
      return scanner != nullptr && scanner->phase() == ScanPhase::scanning;
    }));
    // The camera view reports the text as a detection, which the scan screen then handles.
    emit scanner->cameraView()->detected({text});
  };

  // A code for another device, scanned while signed out, gives only a snack and opens nothing.
  scan("https://ostrel.app/tv?n=abcdefghijklmnop");
  ASSERT_TRUE(runLoopUntil([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), QString::fromUtf8("Sign in to Ostrel on this device first — then we'll ask you to confirm the TV."));
  EXPECT_EQ(stack(), QStringList{"petAuth"});

  scan(kDeviceLink);
  ASSERT_TRUE(runLoopUntil([&] { return stack() == QStringList{"petAuth", "linkClaimThemed"}; }));
  // A scanned device link opens the claim screen without asking first and sends one claim at once.
  EXPECT_FALSE(navigator.currentRoute()->content()->findChild<LinkClaimScreen*>()->asking());
  ASSERT_TRUE(runLoopUntil([&] { return primary.hits("POST", "/api/auth/link/claim") == 1; }));
}

}  // namespace
}  // namespace ostrel::ui
