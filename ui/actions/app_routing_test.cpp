/*
 * Tests navigation helpers on a test navigator driven by virtual time. It covers completing the
 * route that holds a given widget, snack notices that only show while their screen is shown, and
 * goToOnboarding replacing the whole stack. The fixture starts each test with a "home" page and
 * restores AppRouting::onboarding in its destructor, because one test replaces it with its own
 * builder.
 */
#include "ui/foundation/app_routing.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <stdexcept>

#include "ui/actions/account_actions.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {
namespace {

// A screen that shows notices.
class NoticeScreen : public QLabel, public SnackMixin<NoticeScreen> {
 public:
  explicit NoticeScreen(const QString& name) : QLabel(name) { setObjectName(name); }
  using SnackMixin::snack;
};

QWidget* page(const QString& name) { return new NoticeScreen(name); }

class AppRoutingTest : public testing::QtAppTest {
 protected:
  AppRoutingTest() {
    navigator.resize(400, 600);
    // Pushed in the constructor, so every test starts with a single route named home.
    navigator.push(page("home"));
  }
  ~AppRoutingTest() override { AppRouting::onboarding = savedOnboarding; }

  QStringList stack() const { return nav.stack(); }

  testing::TestNavigator nav;
  VirtualTime& time = nav.time;
  NavigatorKey& key = nav.key;
  Navigator& navigator = nav.navigator;
  decltype(AppRouting::onboarding) savedOnboarding = AppRouting::onboarding;
};

TEST_F(AppRoutingTest, CompleteOwnRouteClosesTheRouteHoldingTheContext) {
  auto* sheet = page("sheet");
  // The route to close is found from a widget nested inside the sheet, not from the route's own
  // content.
  auto* field = new QLabel("code field", sheet);  // deep inside the sheet
  PendingResult<QVariant> sheetResult = navigator.push(sheet);
  navigator.push(page("above"));

  // Closes the sheet's route even though another route sits above it, and settles the sheet's
  // pending result with the given value.
  EXPECT_TRUE(completeOwnRoute(field, QStringLiteral("123456")));
  EXPECT_EQ(stack(), (QStringList{"home", "above"})) << "the routes above stay";
  ASSERT_TRUE(sheetResult.isSettled());
  EXPECT_EQ(testing::awaitTask(sheetResult.result()).toString(), "123456");
  EXPECT_FALSE(completeOwnRoute(field)) << "a route already gone";

  // A non-string value is accepted too; completing the top route leaves only home.
  EXPECT_TRUE(completeOwnRoute(navigator.currentRoute()->content(), 1));
  EXPECT_EQ(stack(), QStringList{"home"});
  QLabel loose("on no navigator");
  // A widget on no navigator and a null pointer both report false.
  EXPECT_FALSE(completeOwnRoute(&loose));
  EXPECT_FALSE(completeOwnRoute(nullptr));
}

TEST_F(AppRoutingTest, SnackShowsOnlyWhileItsScreenIsShown) {
  auto* screen = new NoticeScreen("detail");
  navigator.push(screen);
  screen->snack("saved");
  EXPECT_TRUE(navigator.snackHost()->isShowing());
  EXPECT_EQ(navigator.snackHost()->text(), "saved");
  navigator.snackHost()->hideSnack();

  navigator.pop();
  screen->snack("too late");  // the screen still exists until deleted, but is gone
  EXPECT_FALSE(navigator.snackHost()->isShowing());
}

TEST_F(AppRoutingTest, SnackOptionsPassThroughToTheHost) {
  using namespace std::chrono_literals;
  auto* screen = new NoticeScreen("detail");
  navigator.push(screen);
  screen->snack("six seconds", {.displayTime = 6s});
  // One millisecond short of the six-second display time the snack still shows; at exactly six
  // seconds it is hidden.
  time.advance(5999ms);
  EXPECT_TRUE(navigator.snackHost()->isShowing());
  time.advance(1ms);
  EXPECT_FALSE(navigator.snackHost()->isShowing());

  int retries = 0;
  // A persistent snack survives an hour of virtual time until its action is clicked, which runs
  // the callback once and hides the snack.
  showSnack(screen, "offline", {.persistent = true, .action = SnackAction{"Retry", [&] { ++retries; }}});
  time.advance(1h);
  ASSERT_NE(navigator.snackHost()->actionButton(), nullptr);
  navigator.snackHost()->actionButton()->click();
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(navigator.snackHost()->isShowing());
}

TEST_F(AppRoutingTest, OnboardingFailsUntilTheEntrySetsItThenBecomesTheOnlyRoute) {
  // Puts back the default builder, which throws until the app entry point configures it.
  AppRouting::onboarding = savedOnboarding;
  try {
    AccountActions::goToOnboarding(navigator.currentRoute()->content());
    ADD_FAILURE() << "no failure";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "AppRouting.onboarding must be configured by the app entrypoint");
  }
  // The failed build leaves the stack as it was.
  EXPECT_EQ(stack(), QStringList{"home"});

  QWidget* builtFor = nullptr;
  // The builder receives the same context the action was given.
  AppRouting::onboarding = [&](QWidget* context) {
    builtFor = context;
    return page("sign-in");
  };
  navigator.push(page("settings"));
  QWidget* settings = navigator.currentRoute()->content();
  AccountActions::goToOnboarding(settings);
  EXPECT_EQ(builtFor, settings);
  EXPECT_EQ(stack(), QStringList{"sign-in"});
  EXPECT_FALSE(navigator.canPop()) << "the back action cannot return";
}

}  // namespace
}  // namespace ostrel::ui
