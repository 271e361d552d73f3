/*
 * Tests PageTitleBar on a TestNavigator. Each test builds pages with pageWithBar, pushes them and
 * finds the bar's parts by their "<key>-bar", "<key>-back" and "<key>-title" object names. The
 * tests check that the back arrow shows only for a route above another, that it follows the stack
 * as routes below are removed, that a click goes through the navigator's back action, and where
 * the title sits in its two placements.
 */
#include "ui/theme/page_title_bar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"

namespace ostrel::ui {
namespace {

// The page's key doubles as the bar's prefix, so findByKey(page, "<key>-bar") finds it. The bar
// sits at the top with a stretch below it, and the title is always "Devices".
QWidget* pageWithBar(const QString& key, PageTitleBarOptions options = {}) {
  auto* page = new QWidget;
  page->setObjectName(key);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new PageTitleBar(QStringLiteral("Devices"), key, options));
  column->addStretch(1);
  return page;
}

class PageTitleBarTest : public testing::QtAppTest {
 protected:
  PageTitleBarTest() {
    // The navigator is shown here because isVisible() on an arrow is true only while every
    // ancestor is visible.
    nav.navigator.resize(420, 720);
    nav.navigator.show();
  }
  testing::TestNavigator nav;
};

TEST_F(PageTitleBarTest, TheFirstPageHasNoBackArrowASecondOneHasOneThatPopsIt) {
  QWidget* first = pageWithBar("first");
  nav.navigator.push(first);
  auto* firstBar = testing::findByKey<PageTitleBar>(first, "first-bar");
  ASSERT_NE(firstBar, nullptr);
  EXPECT_EQ(firstBar->height(), PageTitleBar::kHeight);
  EXPECT_FALSE(firstBar->showsBack());
  EXPECT_FALSE(testing::findByKey<QToolButton>(first, "first-back")->isVisible());

  QWidget* second = pageWithBar("second");
  // The push's result is kept so the test can see that it settles once the arrow pops the page.
  PendingResult<QVariant> done = nav.navigator.push(second);
  auto* back = testing::findByKey<QToolButton>(second, "second-back");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isVisible());
  EXPECT_EQ(back->size(), QSize(PageTitleBar::kBackSize, PageTitleBar::kBackSize));
  EXPECT_EQ(testing::findByKey<QLabel>(second, "second-title")->text(), "Devices");
  testing::click(back);
  EXPECT_TRUE(done.isSettled());
  EXPECT_EQ(nav.stack(), QStringList{"first"});
}

TEST_F(PageTitleBarTest, TheArrowAsksTheBackActionAndFollowsTheStack) {
  nav.navigator.push(pageWithBar("first"));
  int refused = 0;
  QWidget* busy = pageWithBar("busy");
  // allowsBack refuses, so maybePop leaves the stack as it is and only onBackRefused runs, once.
  nav.navigator.push(busy, {.allowsBack = [] { return false; }, .onBackRefused = [&] { ++refused; }});
  testing::click(testing::findByKey<QToolButton>(busy, "busy-back"));
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(nav.stack(), (QStringList{"first", "busy"}));

  // Once the routes below go, the page is the first and loses its arrow.
  QWidget* only = pageWithBar("only");
  nav.navigator.push(only);
  EXPECT_TRUE(testing::findByKey<PageTitleBar>(only, "only-bar")->showsBack());
  // Each removal emits routesChanged, which follow() connected to updateBack. After both removals
  // "only" is the first route, so its arrow hides.
  nav.navigator.removeRoute(nav.navigator.routes().front());
  nav.navigator.removeRoute(nav.navigator.routes().front());
  EXPECT_FALSE(testing::findByKey<PageTitleBar>(only, "only-bar")->showsBack());
}

TEST_F(PageTitleBarTest, TheTitleSitsInTheMiddleOrAtTheStart) {
  nav.navigator.push(pageWithBar("first"));
  QWidget* centred = pageWithBar("centred", {.centred = true});
  nav.navigator.push(centred);
  auto* title = testing::findByKey<QLabel>(centred, "centred-title");
  // Equal room at both ends, although only one end has the arrow.
  EXPECT_EQ(title->geometry().left(), centred->width() - 1 - title->geometry().right());
  EXPECT_EQ(title->alignment(), Qt::AlignCenter);

  QWidget* start = pageWithBar("start");
  nav.navigator.push(start);
  auto* startTitle = testing::findByKey<QLabel>(start, "start-title");
  auto* back = testing::findByKey<QToolButton>(start, "start-back");
  // At the start, with the arrow shown, the title begins at 8 + 40 + 8 = 56, past the arrow's last
  // column at 47.
  EXPECT_GT(startTitle->geometry().left(), back->geometry().right());
  EXPECT_TRUE(startTitle->alignment() & Qt::AlignLeading);

  // An empty title is allowed: the bar stands without one.
  PageTitleBar empty(QString(), "empty");
  EXPECT_TRUE(empty.titleLabel()->isHidden());
  EXPECT_EQ(empty.height(), PageTitleBar::kHeight);
}

}  // namespace
}  // namespace ostrel::ui
