/*
 * Tests LinkClaimScreen through a fixture whose claim and poll operations are lambdas that record
 * each call and answer from fixture fields, on the test navigator's virtual clock. Each test opens
 * a screen with open(). It steers the screen by setting claimAnswer, pollAnswer or
 * completionAnswer, or by advancing nav.time. It then reads back the title label, the visible
 * buttons and the navigator stack. claimGate can hold the claim open so the in-between checking
 * state stays on screen. TearDown puts back the static hooks the tests change: the home page
 * factory, scanner availability and the app lifecycle.
 */
#include "ui/signin/link_claim_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/reply_gate.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/signin/qr_scan_screen.h"
#include "ui/signin/sign_in_neighbours.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::findByKey;
using testing::runLoopUntil;
using Phase = LinkClaimPhase;

const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

// The claim screen over fake claim and poll operations on the navigator's
// virtual time, in English at 420 × 720 over a "signin" page.
class LinkClaimScreenTest : public testing::AccountTestEnv {
 protected:
  // The account env must be started, and the e-mail opt-in question marked as asked, before any
  // screen is built. A "signin" page is pushed first so that closing a claim screen leaves the
  // known stack {"signin"}. The home factory is replaced so that reaching home yields a plain
  // widget named "home", which nav.stack() can report.
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    awaitTask(Account::markEmailOptinAsked());
    testing::useBuildAssetFolder();
    applyPetTheme(&navigator);
    new LocalizationScope(&navigator, english());
    navigator.resize(420, 720);
    auto* signin = new QWidget;
    signin->setObjectName("signin");
    navigator.push(signin);
    navigator.show();
    SignInNeighbours::home = [] {
      auto* home = new QWidget;
      home->setObjectName("home");
      return home;
    };
  }
  // Static state set by a test is reset before the base env tears down, so a scanner flag or
  // lifecycle state from one test never reaches the next.
  void TearDown() override {
    SignInNeighbours::restoreDefaults();
    QrScanSupport::availableForTests = false;
    AppLifecycle::resetForTests();
    AccountTestEnv::TearDown();
  }

  // Pushes a claim screen for the fixed code "abcdefghijklmnop". The answer fields are read each
  // time a lambda runs, so a test can change them after open() and they apply from the next claim
  // or poll.
  LinkClaimScreen* open(bool askFirst = false) {
    LinkClaimScreenOptions options;
    options.askFirst = askFirst;
    options.time = &nav.time;
    options.claim = [this](QString code) -> QCoro::Task<LinkClaimStatus> {
      claims << code;
      // The gate's wait is taken when the claim starts. If the gate is closed beforehand, this
      // claim stays pending until the gate opens again.
      auto wait = claimGate.pass();
      co_await wait;
      co_return claimAnswer;
    };
    options.poll = [this](QString) -> QCoro::Task<LinkPoll> {
      ++polls;
      co_return pollAnswer;
    };
    screen = new LinkClaimScreen(
        english(), QStringLiteral("abcdefghijklmnop"),
        [this](QString method, std::optional<Json>) -> QCoro::Task<bool> {
          completions << method;
          co_return completionAnswer;
        },
        options);
    navigator.push(screen);
    // The scanner question answers on the loop.
    runLoopUntil([&] { return true; });
    return screen;
  }
  // The title is compared by its accessible name, not by its displayed text.
  QString title() { return findByKey<QLabel>(screen, "link-claim-title")->accessibleName(); }
  // Lists each button under "link-claim-buttons" that is not hidden, as "objectName=text" in child
  // order. One comparison therefore checks which buttons show, their order and their labels.
  QStringList buttons() {
    QApplication::processEvents();  // widgets added to a shown page show on the next turn
    QStringList keys;
    for (auto* button : screen->findChild<QWidget*>("link-claim-buttons")->findChildren<QPushButton*>()) {
      if (!button->isHidden()) keys << button->objectName() + "=" + button->text();
    }
    return keys;
  }

  // The screen's options.time points at this clock; advancing it is what runs the screen's timed
  // polls.
  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  testing::ReplyGate claimGate;
  QStringList claims;
  // Defaults: the claim succeeds, polls stay pending and completion succeeds, unless a test
  // overrides them.
  LinkClaimStatus claimAnswer = LinkClaimStatus::claimed;
  int polls = 0;
  LinkPoll pollAnswer{LinkPollStatus::pending};
  QStringList completions;
  bool completionAnswer = true;
  LinkClaimScreen* screen = nullptr;
};

// A code that came by link is claimed only after the user confirms it.
TEST_F(LinkClaimScreenTest, AskFirstClaimsNothingUntilConfirmed) {
  // Cancel on the confirm page pops back to "signin" without any claim going out.
  open(/*askFirst=*/true);
  EXPECT_EQ(title(), "Sign in with a code from another device?");
  EXPECT_EQ(buttons(), (QStringList{"link-claim-confirm=Confirm", "link-claim-back=Cancel"}));
  EXPECT_TRUE(claims.isEmpty());
  findByKey<QPushButton>(screen, "link-claim-back")->click();
  EXPECT_EQ(nav.stack(), QStringList{"signin"});

  // Escape behaves like Cancel.
  open(true);
  testing::pressKey(navigator.currentRoute(), Qt::Key_Escape);
  EXPECT_EQ(nav.stack(), QStringList{"signin"});
  EXPECT_TRUE(claims.isEmpty());

  // Only Confirm sends the claim, and the screen moves on to the waiting title.
  open(true);
  findByKey<QPushButton>(screen, "link-claim-confirm")->click();
  EXPECT_EQ(claims, QStringList{"abcdefghijklmnop"});
  EXPECT_EQ(title(), "Confirm on your other device");

  open(false);
  // The count is two: the confirmed claim plus this one. The two cancelled screens sent nothing.
  EXPECT_EQ(claims.size(), 2) << "without asking the claim goes out at once";
}

// Table-driven: each case sets scanner availability, the claim answer and an optional poll status.
// It then checks the picture asset, title, buttons and spinner. Only "waiting" has a spinner and
// the body text naming this device.
TEST_F(LinkClaimScreenTest, EachPhaseShowsItsPictureTitleAndButtons) {
  struct Case {
    const char* name;
    LinkClaimStatus claim;
    std::optional<LinkPollStatus> poll;
    bool scanner;
    const char* picture;
    QString title;
    QStringList buttons;
  };
  const QString name = Account::deviceName();
  const Case cases[] = {
      {"waiting", LinkClaimStatus::claimed, std::nullopt, false, "assets/pet/e_shield.png",
       "Confirm on your other device", {"link-claim-back=Cancel"}},
      {"takenByOther", LinkClaimStatus::takenByOther, std::nullopt, false, "assets/pet/e_worry.png",
       "Another device has already used this code. Show a new code and scan it again.", {"link-claim-back=OK"}},
      {"sameDevice", LinkClaimStatus::sameDevice, std::nullopt, true, "assets/pet/e_worry.png",
       "This code was made on this device. Scan it from the device you want to add.", {"link-claim-back=OK"}},
      {"rateLimited", LinkClaimStatus::rateLimited, std::nullopt, false, "assets/pet/e_worry.png",
       "Too many attempts. Please try again later.", {"link-claim-retry=Try again", "link-claim-back=Cancel"}},
      {"network", LinkClaimStatus::unavailable, std::nullopt, false, "assets/pet/e_worry.png",
       "No internet connection. Check your network and try again.",
       {"link-claim-retry=Try again", "link-claim-back=Cancel"}},
      {"expired", LinkClaimStatus::expired, std::nullopt, false, "assets/pet/e_worry.png",
       "This code has expired. Show a new code on your other device and scan it again.", {"link-claim-back=OK"}},
      {"invalid", LinkClaimStatus::invalid, std::nullopt, false, "assets/pet/e_worry.png",
       "This code doesn't work. Show a new code on your other device and scan it again.", {"link-claim-back=OK"}},
      {"denied with a scanner", LinkClaimStatus::claimed, LinkPollStatus::denied, true, "assets/pet/e_worry.png",
       "The request was declined on your other device.",
       {"link-claim-scan=Scan again", "link-claim-back=Cancel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QrScanSupport::availableForTests = c.scanner;
    claimAnswer = c.claim;
    // The poll answer is reset to a default LinkPoll each case, so the denied status of an earlier
    // case cannot carry over.
    pollAnswer = LinkPoll{};
    if (c.poll) pollAnswer.status = *c.poll;
    open();
    // Only cases with a poll status advance 2 s of virtual time, which lets a poll answer before
    // the checks.
    if (c.poll) nav.time.advance(2s);
    EXPECT_EQ(title(), c.title);
    EXPECT_EQ(findByKey<QWidget>(screen, "link-claim-picture")->property("asset").toString(), c.picture);
    EXPECT_EQ(buttons(), c.buttons);
    EXPECT_EQ(testing::hasKey(screen, "link-claim-spinner"), QString(c.name) == "waiting");
    if (QString(c.name) == "waiting") {
      EXPECT_EQ(findByKey<QLabel>(screen, "link-claim-body")->accessibleName(),
                "Your other device will ask whether to let “" + name + "” in. Tap Allow there.");
    }
    // Each case's screen is removed so the next one opens over "signin" alone.
    navigator.removeRoute(navigator.currentRoute());
  }

  // With the gate closed the claim never returns. The screen stays in its claiming state:
  // "Checking the code…", a spinner and no buttons. The gate is reopened at the end so the pending
  // claim can finish.
  claimGate.close();
  open();
  EXPECT_EQ(title(), "Checking the code…");
  EXPECT_TRUE(testing::hasKey(screen, "link-claim-spinner"));
  EXPECT_TRUE(buttons().isEmpty());
  claimGate.open();
}

// An approved poll calls completion with "link_qr"; completion answers false here, so the failure
// title shows.
TEST_F(LinkClaimScreenTest, RetryAfterAFailedSignInPollsTheSameClaim) {
  open();
  completionAnswer = false;
  pollAnswer = LinkPoll{LinkPollStatus::approved, Json{{"token", "t"}}};
  nav.time.advance(2s);
  EXPECT_EQ(completions, QStringList{"link_qr"});
  EXPECT_EQ(title(), "Couldn't finish signing in. Try again.");
  const int pollsBefore = polls;
  // The poll answer goes back to pending, so the retry's poll does not approve again.
  pollAnswer = LinkPoll{};
  findByKey<QPushButton>(screen, "link-claim-retry")->click();
  EXPECT_EQ(polls, pollsBefore + 1) << "polls at once";
  // Retry reuses the existing claim: one extra poll, and the claims list still holds a single
  // code.
  EXPECT_EQ(claims.size(), 1) << "no second claim";
}

TEST_F(LinkClaimScreenTest, TheLifecyclePausesAndResumesThePolls) {
  open();
  // Lets the first poll run, so the count below starts after it.
  nav.time.advance(2s);
  const int before = polls;
  AppLifecycle::setForTests(Qt::ApplicationHidden);
  // A whole minute of virtual time passes while hidden with no poll.
  nav.time.advance(1min);
  EXPECT_EQ(polls, before);
  // Returning to active polls at once, without waiting for the timer.
  AppLifecycle::setForTests(Qt::ApplicationActive);
  EXPECT_EQ(polls, before + 1) << "polls at once on return";
}

TEST_F(LinkClaimScreenTest, DoneContinuesOnceToTheHomePageAsTheOnlyRoute) {
  int homes = 0;
  SignInNeighbours::home = [&homes] {
    ++homes;
    auto* home = new QWidget;
    home->setObjectName("home");
    return home;
  };
  open();
  pollAnswer = LinkPoll{LinkPollStatus::approved, Json{{"token", "t"}}};
  nav.time.advance(2s);
  // The done state is notified a second time, to check that a repeated change does not navigate
  // home twice.
  emit screen->controller().changed();
  // Waits until the home factory has been called at least once.
  ASSERT_TRUE(runLoopUntil([&] { return homes > 0; }));
  // The loop runs 50 ms more with a predicate that is never true, so a late second navigation
  // would still be counted.
  runLoopUntil([] { return false; }, 50ms);
  EXPECT_EQ(homes, 1);
  // Home replaces the whole stack: "signin" is gone too.
  EXPECT_EQ(nav.stack(), QStringList{"home"});
}

}  // namespace
}  // namespace ostrel::ui
