/*
 * Checks the navigator's core moves. Results of pushed pages reach coroutine awaiters on pop,
 * pushAndRemoveAll and removeRoute settle the routes they end, and dialogs close on a barrier
 * click or Escape. Flows waiting on a dialog stop once their screen is gone. The snack host is
 * checked for display time, placement, wrapping, scoping to a page and plain-text display. It also
 * covers the key's link to a navigator that dies, and the AppFrames post-frame callbacks with and
 * without an installed frame host. Each NavigatorTest starts from one "first" page on a shown 400
 * by 600 navigator built by TestNavigator with its key and virtual time.
 */
#include "ui/foundation/navigator.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTest>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

QWidget* page(const QString& name) {
  auto* label = new QLabel(name);
  label->setObjectName(name);
  return label;
}

using testing::Outcome;
using testing::watch;

// time, key and navigator are references into nav, which must be declared before them.
class NavigatorTest : public testing::QtAppTest {
 protected:
  NavigatorTest() {
    navigator.resize(400, 600);
    navigator.push(page("first"));
    navigator.show();
  }
  QStringList stack() const { return nav.stack(); }

  testing::TestNavigator nav;
  VirtualTime& time = nav.time;
  NavigatorKey& key = nav.key;
  Navigator& navigator = nav.navigator;
};

// The pushed page covers first. The awaiting coroutine is started before the pop, and pop delivers
// "picked" before it returns. Afterwards the route is inactive, the page unmounted and first
// visible. At depth 1, pop and maybePop both refuse.
TEST_F(NavigatorTest, APushedPageHandsItsResultToItsAwaiterOnPop) {
  QWidget* second = page("second");
  PendingResult<QVariant> pushed = navigator.push(second);
  Route* route = Route::of(second);
  ASSERT_NE(route, nullptr);
  EXPECT_TRUE(route->isCurrent());
  EXPECT_FALSE(Route::of(navigator.routes().front()->content())->isCurrent());
  EXPECT_TRUE(second->isVisible());
  EXPECT_FALSE(navigator.routes().front()->isVisible()) << "a page covers the pages below it";

  std::optional<QVariant> received;
  // A named lambda: a coroutine's captures live in the lambda object.
  auto awaitResult = [&]() -> QCoro::Task<void> {
    auto wait = pushed.result();
    received = co_await wait;
  };
  // Calling the lambda runs the coroutine up to co_await, where it suspends, so received is still
  // empty.
  auto awaiter = awaitResult();
  EXPECT_FALSE(received);
  EXPECT_TRUE(navigator.pop(QStringLiteral("picked")));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->toString(), "picked");
  EXPECT_FALSE(route->isActive());
  EXPECT_FALSE(isMounted(second));
  EXPECT_EQ(stack(), QStringList{"first"});
  EXPECT_TRUE(navigator.routes().front()->isVisible());

  EXPECT_FALSE(navigator.pop()) << "the first route stays";
  EXPECT_FALSE(navigator.maybePop());
  EXPECT_EQ(navigator.depth(), 1);
}

// Only the new route stays and it is first. Second settles with an invalid value while the new
// route's result stays open.
TEST_F(NavigatorTest, PushAndRemoveAllLeavesOneRouteAndEndsTheOthers) {
  PendingResult<QVariant> second = navigator.push(page("second"));
  PendingResult<QVariant> only = navigator.pushAndRemoveAll(page("only"));
  EXPECT_EQ(stack(), QStringList{"only"});
  EXPECT_TRUE(navigator.currentRoute()->isFirst());
  const Outcome ended = watch(second);
  EXPECT_TRUE(ended.settled);
  EXPECT_FALSE(ended.value.isValid()) << "removed routes settle with no result";
  EXPECT_FALSE(only.isSettled());
}

// Removing "sheet" from below the top keeps "above" current and delivers 7 to sheet's result. A
// second removal of the same route finds nothing and returns false.
TEST_F(NavigatorTest, RemovingARouteBelowTheTopKeepsTheRoutesAbove) {
  QWidget* sheet = page("sheet");
  PendingResult<QVariant> sheetDone = navigator.push(sheet);
  navigator.push(page("above"));
  Route* sheetRoute = Route::of(sheet);

  EXPECT_TRUE(navigator.removeRoute(sheetRoute, 7));
  EXPECT_EQ(stack(), (QStringList{"first", "above"}));
  EXPECT_EQ(watch(sheetDone).value.toInt(), 7);
  EXPECT_TRUE(navigator.currentRoute()->isVisible());
  EXPECT_FALSE(navigator.removeRoute(sheetRoute)) << "a route already gone";

  navigator.popUntilFirst();
  EXPECT_EQ(stack(), QStringList{"first"});
}

// Each case shows a fresh dialog and must end at depth 1, so the next case starts the same way.
TEST_F(NavigatorTest, DialogsCloseWithNoResultOnAClickOutsideOrEscape) {
  struct Case {
    const char* how;
    std::function<void(Route*, QWidget*)> act;
    bool closes;
  };
  const Case cases[] = {
      {"click outside", [](Route* route, QWidget*) { testing::click(route, QPoint(2, 2)); },
       true},
      {"Escape", [](Route* route, QWidget*) { testing::pressKey(route, Qt::Key_Escape); }, true},
      {"click inside", [](Route*, QWidget* dialog) { testing::click(dialog); }, false},
  };
  for (const Case& c : cases) {
    auto* dialog = page("dialog");
    dialog->setMinimumSize(200, 100);
    PendingResult<QVariant> shown = navigator.showDialog(dialog, {.horizontalInset = 32, .fillWidth = true});
    Route* route = Route::of(dialog);
    // fillWidth with inset 32 on a 400 wide navigator gives x 32 and width 400 - 64 = 336. The
    // minimum height 100 is centred in 600, so y is (600 - 100) / 2 = 250. A click at (2, 2) on
    // the route therefore falls on the barrier.
    EXPECT_EQ(dialog->geometry(), QRect(32, 250, 336, 100)) << c.how;
    EXPECT_TRUE(navigator.routes().front()->isVisible()) << "the page shows under a dialog";
    c.act(route, dialog);
    const Outcome outcome = watch(shown);
    EXPECT_EQ(outcome.settled, c.closes) << c.how;
    EXPECT_FALSE(outcome.value.isValid()) << c.how;
    // The click-inside case leaves the dialog open. Popping it here restores depth 1, and the
    // value was checked while still unsettled.
    if (!c.closes) navigator.pop(QStringLiteral("closed by the test"));
    EXPECT_EQ(navigator.depth(), 1) << c.how;
  }
}

// pushAndRemoveAll removes both the screen and its dialog. The dialog settles with no result, the
// flow resumes, finds its screen unmounted and returns before counting a step.
TEST_F(NavigatorTest, AFlowWaitingOnADialogStopsWhenItsScreenClosed) {
  QWidget* screen = page("screen");
  navigator.push(screen);
  int stepsAfterTheDialog = 0;
  auto askThenGoOn = [&](QPointer<QWidget> self) -> QCoro::Task<void> {
    auto wait = Navigator::of(self)->showDialog(page("question")).result();
    co_await wait;
    if (!isMounted(self)) co_return;
    ++stepsAfterTheDialog;
  };
  auto flow = askThenGoOn(screen);
  navigator.pushAndRemoveAll(page("elsewhere"));
  EXPECT_EQ(stepsAfterTheDialog, 0);
  EXPECT_EQ(stack(), QStringList{"elsewhere"});
}

// The second notice replaces the first, and its newline shows as a space. It still shows 3 s after
// it appeared and is gone at 4 s, so the default display time is over 3 s and at most 4 s.
TEST_F(NavigatorTest, OneSnackBarReplacedByTheNextAndGoneAfterItsTime) {
  SnackHost* snacks = navigator.snackHost();
  snacks->showSnack("first notice");
  time.advance(3s);
  snacks->showSnack("second\nnotice");
  EXPECT_TRUE(snacks->isShowing());
  EXPECT_EQ(snacks->text(), "second notice");
  EXPECT_EQ(snacks->geometry().left(), SnackHost::kSideMargin);
  // QRect::bottom() is top + height - 1, hence the + 1 to reach the bar's lower edge.
  EXPECT_EQ(snacks->geometry().bottom() + 1, navigator.height() - SnackHost::kBottomMargin);
  time.advance(3s);
  EXPECT_TRUE(snacks->isShowing()) << "the second one has its own display time";
  time.advance(1s);
  EXPECT_FALSE(snacks->isShowing());

  // hideSnack ends a notice at once, even one given 10 s.
  snacks->showSnack("hidden early", 10s);
  snacks->hideSnack();
  EXPECT_FALSE(snacks->isShowing());

  // A notice longer than a line wraps: all of it shows, the bar grows upwards.
  const QString longText = QString("a long notice that needs more than one line ").repeated(6);
  // Repeated six times, the text needs several lines. The bar grows taller than 48 while its
  // bottom stays at the margin, and it is never shorter than heightForWidth needs.
  snacks->showSnack(longText);
  EXPECT_GT(snacks->height(), 48);
  EXPECT_EQ(snacks->geometry().bottom() + 1, navigator.height() - SnackHost::kBottomMargin);
  EXPECT_GE(snacks->height(), snacks->heightForWidth(snacks->width()));
}

// A screen's notice is its own: it goes when the screen's page closes or
// another page covers it (it would lie over that page's controls), and stays
// under a dialog of the screen. A notice of no screen stays.
TEST_F(NavigatorTest, AScreensSnackGoesWithItsPageAndWhenAnotherPageCoversIt) {
  // The free showSnack ties the notice to the devices page. A dialog over that page keeps it;
  // popping the dialog and then the page removes it.
  SnackHost* snacks = navigator.snackHost();
  QWidget* devices = page("devices");
  navigator.push(devices);
  showSnack(devices, "Device removed");
  ASSERT_TRUE(snacks->isShowing());
  navigator.showDialog(page("question"));
  EXPECT_TRUE(snacks->isShowing()) << "a dialog of the screen leaves its notice";
  navigator.pop();
  navigator.pop();
  EXPECT_FALSE(snacks->isShowing()) << "closed with its page";

  QWidget* below = page("below");
  navigator.push(below);
  // Even a persistent notice goes when another page covers its page, and a later pop does not
  // bring it back.
  showSnack(below, "Saved", {.persistent = true});
  navigator.push(page("add-device"));
  EXPECT_FALSE(snacks->isShowing()) << "covered by the next page";
  navigator.pop();
  EXPECT_FALSE(snacks->isShowing()) << "not raised again";

  // A notice shown on the host directly belongs to no page, so pushes and pops leave it showing.
  snacks->showSnack("a notice of no screen");
  navigator.push(page("other"));
  EXPECT_TRUE(snacks->isShowing());
  navigator.pop();
  EXPECT_TRUE(snacks->isShowing());
}

// Columns of `widget` that hold a light (text) pixel on its dark bar.
int inkColumns(QWidget* widget) {
  // Counts the columns that hold at least one pixel with gray above 128; on a dark bar with light
  // text, that tracks how wide the drawn text is.
  const QImage image = widget->grab().toImage();
  int columns = 0;
  for (int x = 0; x < image.width(); ++x) {
    bool ink = false;
    for (int y = 0; y < image.height() && !ink; ++y) ink = qGray(image.pixel(x, y)) > 128;
    columns += ink;
  }
  return columns;
}

// A notice is outside text (an error message, a server's answer): its markup
// shows as written and is never drawn as formatting.
TEST_F(NavigatorTest, ASnackShowsItsTextAsPlainText) {
  // The style sheet gives a black bar with white text so inkColumns sees the text. "<b>boom</b>"
  // drawn as characters is 11 glyphs against 4, so well over twice the columns; drawn as bold it
  // would be about as wide as "boom".
  SnackHost* snacks = navigator.snackHost();
  snacks->setStyleSheet("QWidget { background: black; color: white; }");
  snacks->showSnack("boom");
  const int word = inkColumns(snacks);
  snacks->showSnack("<b>boom</b>");
  EXPECT_EQ(snacks->text(), "<b>boom</b>");
  EXPECT_GT(inkColumns(snacks), 2 * word) << "the tags are drawn as characters";
  EXPECT_EQ(snacks->findChild<QLabel*>("snackBar-text")->textFormat(), Qt::PlainText);
}

// Navigator::of finds the navigator from a route's content. In the block, a second navigator bound
// to `other` lives only until the closing brace.
TEST_F(NavigatorTest, TheKeyFindsTheNavigatorWhileItLives) {
  EXPECT_TRUE(key.hasCurrentState());
  EXPECT_EQ(key.currentState(), &navigator);
  EXPECT_EQ(Navigator::of(navigator.currentRoute()->content()), &navigator);

  NavigatorKey other;
  PendingResult<QVariant> open;
  {
    // `other` is declared outside the block, so the key outlives its navigator. When shortLived is
    // destroyed, the key reports no state and open is settled.
    Navigator shortLived(&other, time);
    shortLived.push(page("a"));
    open = shortLived.push(page("b"));
    EXPECT_TRUE(other.hasCurrentState());
  }
  EXPECT_FALSE(other.hasCurrentState());
  EXPECT_EQ(other.currentContext(), nullptr);
  EXPECT_TRUE(open.isSettled()) << "awaiters of a navigator that went are not left hanging";
}

// With no frame host installed, the callback is deferred to the event loop and runs once on
// processEvents.
TEST(AppFramesTest, WithoutAHostACallbackRunsOnTheNextTurnOfTheLoop) {
  testing::qtApp();
  int runs = 0;
  AppFrames::instance().addPostFrameCallback([&] { ++runs; });
  EXPECT_EQ(runs, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
}

// The fake host records each (callback, data) pair it is given. addPostFrameCallback and
// scheduleFrame each register one, giving two. Running both calls the callback once.
TEST(AppFramesTest, WithAHostCallbacksGoToTheEngineOnce) {
  struct Host {
    std::vector<std::pair<void (*)(void*), void*>> registered;
  } host;
  installFrameHost(
      [](void* context, void (*callback)(void*), void* data) {
        static_cast<Host*>(context)->registered.emplace_back(callback, data);
      },
      &host);
  int runs = 0;
  AppFrames::instance().addPostFrameCallback([&] { ++runs; });
  AppFrames::instance().scheduleFrame();
  ASSERT_EQ(host.registered.size(), 2u) << "a frame request registers an empty callback";
  for (auto [callback, data] : host.registered) callback(data);
  EXPECT_EQ(runs, 1);
  // Uninstalls the host so later tests run without one.
  installFrameHost(nullptr, nullptr);
}

// Without a host the frame request schedules nothing of its own: only the post-frame callback
// runs, once.
TEST(AppFramesTest, WithoutAHostAFrameRequestAloneRunsNothing) {
  testing::qtApp();
  int runs = 0;
  AppFrames::instance().scheduleFrame();
  AppFrames::instance().addPostFrameCallback([&] { ++runs; });
  EXPECT_NO_THROW(QCoreApplication::processEvents());
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace ostrel::ui
