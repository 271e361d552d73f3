/*
 * Checks the sign-in wiring on a navigator registered under the deep links' key. A TV-approval
 * link while signed in must open the approval screen for its nonce. The onboarding route must be
 * the sign-in screen, which holds the deep links' claim opener only while it is shown. Set-up
 * gives the navigator the theme, English, a size and a home page before installing the wiring.
 * Tear-down destroys the navigator, flushes deferred deletes and resets the deep links and the
 * neighbours.
 */
#include "ui/app/app_signin_wiring.h"

#include <gtest/gtest.h>

#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/links/deep_link_service.h"
#include "ui/signin/pet_auth_screen.h"
#include "ui/signin/sign_in_neighbours.h"
#include "ui/signin/tv_approve_screen.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::LoopbackReply;
using testing::runLoopUntil;

// The application's navigator (under the deep links' key) in English, with
// the sign-in area wired as the entry wires it.
class SignInWiringTest : public testing::SignInLoopbackTest {
 protected:
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    testing::useBuildAssetFolder();
    DeepLinkService::_resetForTests();
    applyPetTheme(navigator.get());
    new LocalizationScope(navigator.get(), lookupAppLocalizations(LocaleCode::fromName(u"en")));
    navigator->resize(420, 720);
    auto* home = new QWidget;
    home->setObjectName("home");
    navigator->push(home);
    navigator->show();
    installSignInScreens();
  }
  void TearDown() override {
    navigator.reset();
    // Deferred deletions run now, so the widgets are gone before the services are reset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DeepLinkService::_resetForTests();
    SignInNeighbours::restoreDefaults();
    SignInLoopbackTest::TearDown();
  }
  // Route names from bottom to top, taken from each route content's object name.
  QStringList stack() const {
    QStringList names;
    for (Route* route : navigator->routes()) names << route->content()->objectName();
    return names;
  }

  std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>(&DeepLinkService::navigatorKey, time);
};

TEST_F(SignInWiringTest, ATvApprovalLinkWhileSignedInOpensTheApprovalScreenForItsNonce) {
  signIn();
  // The approval screen's info request gets a 503, so the screen stops being busy without a real
  // backend.
  primary.always("GET", "/api/auth/tv/info", LoopbackReply::json(503, "{}"));
  auto routed = DeepLinkService::dispatch(DeepLinkPayload{.screen = DlScreen::tvApprove, .tvNonce = "abcdefghijklmnop"});
  ASSERT_TRUE(runLoopUntil([&] { return stack() == QStringList{"home", "tvApproveThemed"}; }));
  auto* approval = navigator->currentRoute()->content()->findChild<TvApproveScreen*>();
  ASSERT_NE(approval, nullptr);
  EXPECT_EQ(approval->nonce(), "abcdefghijklmnop");
  EXPECT_FALSE(routed.isReady());  // the routing waits for the screen to close
  // Its request ends before the test does: one still in flight at exit crashes Qt's network thread.
  ASSERT_TRUE(runLoopUntil([&] { return !approval->busy(); }));
  EXPECT_FALSE(routed.isReady());
  // Closing the approval screen is what lets the routing task finish.
  navigator->maybePop();
  EXPECT_TRUE(runLoopUntil([&] { return routed.isReady(); }));
}

TEST_F(SignInWiringTest, TheOnboardingRouteIsTheSignInScreenWhichTakesDeviceLinks) {
  QWidget* screen = buildSignInScreen(navigator.get());
  ASSERT_NE(qobject_cast<PetAuthScreen*>(screen), nullptr);
  navigator->push(screen);
  // Pushing the sign-in screen gives the deep links a claim opener; removing it and running
  // deferred deletes takes the opener away.
  EXPECT_TRUE(DeepLinkService::linkClaimOpener);
  navigator->removeRoute(navigator->currentRoute());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(DeepLinkService::linkClaimOpener);
}

}  // namespace
}  // namespace ostrel::ui
