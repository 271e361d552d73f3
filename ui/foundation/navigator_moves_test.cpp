// The page moves beyond push and pop: replacing the current route, popping
// down to a route, finding a route by name, pages that refuse the back action
// and pages that fade.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>

#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::Outcome;
using testing::watch;

// Makes a label whose text and object name are both `name`; the tests compare nav.stack() against
// these names and find pages by objectName.
QWidget* page(const QString& name) {
  auto* label = new QLabel(name);
  label->setObjectName(name);
  return label;
}

// Each test starts from one page, "first", on a shown 400 by 600 navigator. firstDone keeps that
// route's result, so a test can check that moves above it leave it unsettled.
class NavigatorMovesTest : public testing::QtAppTest {
 protected:
  NavigatorMovesTest() {
    navigator.resize(400, 600);
    firstDone = navigator.push(page("first"));
    navigator.show();
  }
  QStringList stack() const { return nav.stack(); }

  testing::TestNavigator nav;
  // A reference into nav, so nav must stay declared above it: members are initialised in
  // declaration order.
  Navigator& navigator = nav.navigator;
  PendingResult<QVariant> firstDone;
};

// Trace: push gives first, second; pushReplacement puts third where second was, giving first,
// third. Second settles at once with an invalid value, while third and first stay open.
TEST_F(NavigatorMovesTest, PushReplacementPutsTheNewPageInThePlaceOfTheCurrentOne) {
  PendingResult<QVariant> second = navigator.push(page("second"));
  PendingResult<QVariant> third = navigator.pushReplacement(page("third"));
  EXPECT_EQ(stack(), (QStringList{"first", "third"}));
  const Outcome replaced = watch(second);
  EXPECT_TRUE(replaced.settled);
  EXPECT_FALSE(replaced.value.isValid());
  EXPECT_FALSE(third.isSettled());
  EXPECT_FALSE(firstDone.isSettled());
  // The replacing page has no fade time, so it is opaque at once and hides the first route.
  EXPECT_TRUE(navigator.currentRoute()->content()->isVisible());
  EXPECT_FALSE(navigator.routes().front()->isVisible());

  // The replacing page goes back to the route below the one it replaced.
  EXPECT_TRUE(navigator.pop(QStringLiteral("done")));
  // The pop's value reaches third's result, and the stack drops to first, because second already
  // left with the replacement.
  EXPECT_EQ(watch(third).value.toString(), "done");
  EXPECT_EQ(stack(), QStringList{"first"});
}

// Three routes are pushed above first. popUntil(first) settles each of them with an invalid value
// and shows first again.
TEST_F(NavigatorMovesTest, PopUntilEndsEveryRouteAboveTheGivenOneWithNoResult) {
  std::vector<PendingResult<QVariant>> above;
  for (const char* name : {"second", "third", "fourth"}) above.push_back(navigator.push(page(name)));
  navigator.popUntil(navigator.routes().front());
  EXPECT_EQ(stack(), QStringList{"first"});
  for (const auto& pending : above) {
    const Outcome ended = watch(pending);
    EXPECT_TRUE(ended.settled);
    EXPECT_FALSE(ended.value.isValid());
  }
  EXPECT_TRUE(navigator.currentRoute()->isVisible());

  // A route no longer on the stack (or none) moves nothing.
  QWidget* gone = page("gone");
  // "gone" is covered by "top" and then taken out from below. goneRoute then names a route that is
  // off the stack, so popUntil with it, or with null, moves nothing and leaves first, top.
  navigator.push(gone);
  Route* goneRoute = Route::of(gone);
  navigator.push(page("top"));
  navigator.removeRoute(goneRoute);
  navigator.popUntil(goneRoute);
  navigator.popUntil(nullptr);
  EXPECT_EQ(stack(), (QStringList{"first", "top"}));
}

// Two routes share "settings". routeNamed searches from the top, so "upper" is found. An empty
// name matches nothing, even though unnamed routes report "".
TEST_F(NavigatorMovesTest, RouteNamedFindsTheTopMostRouteOfThatName) {
  navigator.push(page("lower"), {.name = "settings"});
  navigator.push(page("upper"), {.name = "settings"});
  navigator.push(page("unnamed"));
  Route* found = navigator.routeNamed("settings");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->content()->objectName(), "upper");
  EXPECT_EQ(found->name(), "settings");
  EXPECT_EQ(navigator.routeNamed("devices"), nullptr);
  EXPECT_EQ(navigator.routeNamed(""), nullptr) << "unnamed routes are not found by an empty name";
  EXPECT_TRUE(navigator.currentRoute()->name().isEmpty());

  // Named moves of every kind keep the name.
  navigator.pushReplacement(page("replacing"), {.name = "replacing"});
  EXPECT_NE(navigator.routeNamed("replacing"), nullptr);
  // pushAndRemoveAll removes both "settings" routes, so that name finds nothing afterwards.
  navigator.pushAndRemoveAll(page("home"), {.name = "home"});
  EXPECT_EQ(navigator.routeNamed("home"), navigator.currentRoute());
  EXPECT_EQ(navigator.routeNamed("settings"), nullptr);
}

// allowsBack is asked on each back action. Escape is refused (refused 1) and maybePop is refused
// and returns false (refused 2). After busy turns false, Escape closes the page without calling
// onBackRefused.
TEST_F(NavigatorMovesTest, APageThatRefusesTheBackActionStaysAndHearsOfEachTry) {
  bool busy = true;
  int refused = 0;
  QWidget* guarded = page("guarded");
  PendingResult<QVariant> done =
      navigator.push(guarded, {.allowsBack = [&] { return !busy; }, .onBackRefused = [&] { ++refused; }});

  testing::pressKey(guarded, Qt::Key_Escape);
  EXPECT_EQ(refused, 1);
  EXPECT_FALSE(navigator.maybePop());
  EXPECT_EQ(refused, 2) << "each refused back action calls the handler once";
  EXPECT_EQ(stack(), (QStringList{"first", "guarded"}));
  EXPECT_FALSE(done.isSettled());

  // The predicate is live: once it allows, the back action closes the page.
  busy = false;
  testing::pressKey(guarded, Qt::Key_Escape);
  EXPECT_EQ(stack(), QStringList{"first"});
  EXPECT_EQ(refused, 2);
  EXPECT_TRUE(done.isSettled());

  // Code still closes a refusing page.
  busy = true;
  PendingResult<QVariant> again =
      navigator.push(page("again"), {.allowsBack = [&] { return !busy; }, .onBackRefused = [&] { ++refused; }});
  // pop is code, not the back action: allowsBack is not asked, the page closes with 7, and refused
  // stays at 2.
  EXPECT_TRUE(navigator.pop(7));
  EXPECT_EQ(watch(again).value.toInt(), 7);
  EXPECT_EQ(refused, 2);
}

// Escape pops "second". On the first page canPop is false, so a second Escape changes nothing.
TEST_F(NavigatorMovesTest, EscapeOnAPlainPageIsTheBackAction) {
  QWidget* second = page("second");
  PendingResult<QVariant> done = navigator.push(second);
  testing::pressKey(second, Qt::Key_Escape);
  EXPECT_TRUE(done.isSettled());
  EXPECT_EQ(stack(), QStringList{"first"});
  testing::pressKey(navigator.currentRoute()->content(), Qt::Key_Escape);
  EXPECT_EQ(stack(), QStringList{"first"}) << "the first page stays";
}

// A widget without a QGraphicsOpacityEffect counts as fully opaque (1.0).
double opacityOf(QWidget* widget) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  return effect != nullptr ? effect->opacity() : 1.0;
}

// With a 300 ms fade, the page is at about 0.5 after 150 ms and at 1.0 after 300 ms, and only then
// hides the page below. A pop takes it off the stack in the same turn. Its picture stays, passing
// mouse events through, and fades from 1.0 to about 0.5 at 150 ms and is gone at 300 ms.
TEST_F(NavigatorMovesTest, AFadingPageFadesInOverThePageBelowAndLeavesTheStackAtOnce) {
  QWidget* faded = page("faded");
  PendingResult<QVariant> done = navigator.push(faded, {.fadeTime = 300ms});
  Route* route = Route::of(faded);
  Route* below = navigator.routes().front();
  EXPECT_TRUE(below->isVisible()) << "the page below shows through while the new one fades in";
  // Fades run on the test navigator's virtual time, so nothing moves until advance is called.
  nav.time.advance(150ms);
  EXPECT_NEAR(opacityOf(route), 0.5, 0.06);
  nav.time.advance(150ms);
  EXPECT_EQ(opacityOf(route), 1.0);
  EXPECT_FALSE(below->isVisible()) << "once in, the page covers the one below";

  // A QPointer, because a route that left is deleted later. The last check accepts either deleted
  // or hidden.
  QPointer<Route> leaving(route);
  EXPECT_TRUE(navigator.pop(QStringLiteral("bye")));
  // Gone from the stack in the same turn: settled, no longer mounted.
  EXPECT_EQ(watch(done).value.toString(), "bye");
  EXPECT_FALSE(isMounted(faded));
  EXPECT_EQ(stack(), QStringList{"first"});
  EXPECT_TRUE(below->isVisible());
  // Only its picture stays, above the page below, until the fade ends.
  ASSERT_FALSE(leaving.isNull());
  EXPECT_TRUE(leaving->isVisible());
  EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
  nav.time.advance(150ms);
  EXPECT_TRUE(leaving->isVisible());
  EXPECT_NEAR(opacityOf(leaving), 0.5, 0.06);
  nav.time.advance(150ms);
  EXPECT_TRUE(leaving.isNull() || !leaving->isVisible());
}

// A 400 ms fade popped after 100 ms stands at 0.25. The fade out starts from 0.25, so it needs
// only another 100 ms to finish, not 400.
TEST_F(NavigatorMovesTest, APagePoppedWhileFadingInFadesOutFromWhereItWas) {
  QWidget* faded = page("faded");
  navigator.push(faded, {.fadeTime = 400ms});
  QPointer<Route> route(Route::of(faded));
  nav.time.advance(100ms);
  navigator.pop();
  EXPECT_NEAR(opacityOf(route), 0.25, 0.05);
  nav.time.advance(100ms);
  EXPECT_TRUE(route.isNull() || !route->isVisible()) << "a quarter of the way back takes a quarter of the time";
}

}  // namespace
}  // namespace ostrel::ui
