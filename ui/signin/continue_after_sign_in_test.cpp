/*
 * Tests continueAfterSignIn, which runs the steps that follow a sign-in from the sign-in page. An
 * unanswered email opt-in question comes first. After it, the home page either clears the stack or
 * replaces the sign-in page. The fixture swaps the SignInNeighbours home and cartoon-onboarding
 * hooks for a build counter and a flag, and TearDown puts the defaults back.
 */
#include "ui/signin/continue_after_sign_in.h"

#include <gtest/gtest.h>

#include "ui/account/testing/account_test_env.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/signin/email_optin_screen.h"
#include "ui/signin/sign_in_neighbours.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::runLoopUntil;

// The object name is what the nav.stack() assertions compare, so each page is known by the name
// given here.
QWidget* page(const QString& name) {
  auto* widget = new QWidget;
  widget->setObjectName(name);
  return widget;
}

// A stack "first", "signin" in English, a fake home page and a fake cartoon
// onboarding host.
class ContinueAfterSignInTest : public testing::AccountTestEnv {
 protected:
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    testing::useBuildAssetFolder();
    applyPetTheme(&navigator);
    new LocalizationScope(&navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    navigator.resize(420, 720);
    navigator.push(page("first"));
    signin = page("signin");
    navigator.push(signin);
    navigator.show();
    // Counts each home build, so tests can show that no home page exists while the opt-in is open,
    // after the context is gone, or when the cartoon takes over.
    SignInNeighbours::home = [this] {
      ++homesBuilt;
      return page("home");
    };
    // The context is ignored; the answer is the toonContinues flag, so a test picks whether the
    // cartoon onboarding takes over.
    SignInNeighbours::toonContinueAfterSignIn = [this](QWidget*) -> QCoro::Task<bool> { co_return toonContinues; };
  }
  void TearDown() override {
    // The hooks capture this fixture, so they must be reset before it goes away.
    SignInNeighbours::restoreDefaults();
    AccountTestEnv::TearDown();
  }

  bool optinShown() const { return qobject_cast<EmailOptinScreen*>(navigator.currentRoute()->content()) != nullptr; }

  testing::TestNavigator nav;
  Navigator& navigator = nav.navigator;
  QWidget* signin = nullptr;
  bool toonContinues = false;
  int homesBuilt = 0;
};

TEST_F(ContinueAfterSignInTest, TheOptinComesBeforeTheHomePageWhichClearsOrReplaces) {
  // Both modes run in one fixture, so the loop body resets the counter and rebuilds the stack
  // before each round.
  for (bool clearStack : {true, false}) {
    SCOPED_TRACE(clearStack ? "clearStack" : "replace");
    homesBuilt = 0;
    auto steps = continueAfterSignIn(signin, clearStack);
    ASSERT_TRUE(optinShown()) << "the question is still open";
    EXPECT_EQ(homesBuilt, 0);
    // Closing the opt-in without an answer still lets the sequence go on to the home page.
    navigator.maybePop();  // closed without an answer
    ASSERT_TRUE(runLoopUntil([&] { return steps.isReady(); }));
    // clearStack leaves only "home"; replacing swaps "signin" for "home" and keeps "first" under
    // it.
    EXPECT_EQ(nav.stack(), clearStack ? QStringList{"home"} : (QStringList{"first", "home"}));
    // Back to "first", "signin" for the next round.
    while (navigator.depth() > 0) navigator.removeRoute(navigator.currentRoute());
    navigator.push(page("first"));
    // A fresh sign-in page is needed because the old one was removed with its route.
    signin = page("signin");
    navigator.push(signin);
  }
}

TEST_F(ContinueAfterSignInTest, AnAnsweredOptinGoesStraightHome) {
  // With the question already asked, no opt-in page is pushed.
  awaitTask(Account::markEmailOptinAsked());
  auto steps = continueAfterSignIn(signin, false);
  ASSERT_TRUE(runLoopUntil([&] { return steps.isReady(); }));
  EXPECT_EQ(nav.stack(), (QStringList{"first", "home"}));
}

TEST_F(ContinueAfterSignInTest, AContextClosedMeanwhileEndsTheSequence) {
  auto steps = continueAfterSignIn(signin, true);
  ASSERT_TRUE(optinShown());
  // The sign-in context is removed while the opt-in is open, so once the opt-in closes no home is
  // built.
  navigator.removeRoute(Route::of(signin));
  navigator.maybePop();
  ASSERT_TRUE(runLoopUntil([&] { return steps.isReady(); }));
  EXPECT_EQ(homesBuilt, 0);
  EXPECT_EQ(nav.stack(), QStringList{"first"});
}

TEST_F(ContinueAfterSignInTest, TheCartoonOnboardingTakesOverWhenItRuns) {
  toonContinues = true;
  auto steps = continueAfterSignIn(signin, true);
  ASSERT_TRUE(runLoopUntil([&] { return steps.isReady(); }));
  EXPECT_EQ(homesBuilt, 0);
  // When the cartoon takes over, the stack is left as it was and no home is built.
  EXPECT_EQ(nav.stack(), (QStringList{"first", "signin"}));
}

}  // namespace
}  // namespace ostrel::ui
