/*
 * Checks the frame's geometry and colours at three window widths and with null content. It also
 * checks that Escape, through a real navigator, pops down to a single route, including on repeats.
 * Finally it checks that lists under the root get a drag gesture whether they were made before or
 * after the behaviour, while an outside list does not.
 */
#include "ui/app/desktop_ui.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QScroller>
#include <QTest>

#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {
namespace {

class DesktopUiTest : public testing::QtAppTest {};

TEST_F(DesktopUiTest, ContentIsCappedAt520PixelsAndCentredOnThePageColour) {
  struct Case {
    int windowWidth;
    QRect content;
  };
  // At 800 the margin is (800-520)/2 = 140 on each side; 400 and 520 both fit without a margin.
  const Case cases[] = {{400, {0, 0, 400, 700}}, {520, {0, 0, 520, 700}}, {800, {140, 0, 520, 700}}};
  NavigatorKey key;
  for (const Case& c : cases) {
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::red);
    content->setPalette(palette);
    std::unique_ptr<DesktopAppFrame> frame(desktopAppBuilder(content, key));
    frame->resize(c.windowWidth, 700);
    frame->show();
    // Delivers posted events so that the resize has reached the frame before the geometry is read.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(content->geometry(), c.content) << c.windowWidth;

    const QImage image = frame->grab().toImage();
    EXPECT_EQ(image.pixel(c.content.center()), QColor(Qt::red).rgba()) << c.windowWidth;
    if (c.content.left() > 0) {
      // The pixels just left and right of the content column must be the frame's background
      // colour.
      EXPECT_EQ(image.pixel(c.content.left() - 1, 350), 0xFFF4F9FCu);
      EXPECT_EQ(image.pixel(c.content.right() + 1, 350), 0xFFF4F9FCu);
    }
  }
  std::unique_ptr<DesktopAppFrame> empty(desktopAppBuilder(nullptr, key));
  empty->resize(800, 100);
  empty->show();
  QCoreApplication::sendPostedEvents();
  ASSERT_NE(empty->content(), nullptr) << "an empty box stands in";
  EXPECT_EQ(empty->content()->geometry(), QRect(140, 0, 520, 100));
}

TEST_F(DesktopUiTest, EscapeAsksTheNavigatorToPopItsTopRoute) {
  VirtualTime time;
  NavigatorKey key;
  auto* navigator = new Navigator(&key, time);
  DesktopAppFrame frame(navigator, key);
  frame.resize(400, 600);
  navigator->push(new QLabel("first"));
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  frame.activateWindow();
  auto* second = new QLabel("second");
  second->setFocusPolicy(Qt::StrongFocus);
  navigator->push(second);
  second->setFocus();

  // Escape from the focused second route pops it; a second Escape leaves the first route in place.
  testing::pressKey(second, Qt::Key_Escape);
  EXPECT_EQ(navigator->depth(), 1);
  testing::pressKey(navigator->currentRoute()->content(), Qt::Key_Escape);
  EXPECT_EQ(navigator->depth(), 1) << "the first route stays";

  // A held key: the press and each repeat ask again.
  navigator->push(new QLabel("a"));
  navigator->push(new QLabel("b"));
  navigator->push(new QLabel("c"));
  // One press and two repeats take the depth from 4 to 1, which holds only because the shortcut
  // accepts auto-repeat.
  for (bool repeated : {false, true, true}) testing::pressKey(navigator->currentRoute()->content(), Qt::Key_Escape, repeated);
  EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(DesktopUiTest, ScrollAreasBelowTheRootAreDraggedWithTheMouse) {
  QWidget root;
  // `early` exists before the behaviour and gets the gesture in its constructor; `later` gets it
  // when it is polished on show.
  auto* early = new QListWidget(&root);
  DesktopScrollBehavior behavior(&root);
  auto* later = new QListWidget(&root);
  root.show();
  QListWidget outside;
  outside.show();
  EXPECT_FALSE(QScroller::hasScroller(outside.viewport()));
  for (QListWidget* list : {early, later}) {
    ASSERT_TRUE(QScroller::hasScroller(list->viewport()));
    EXPECT_NE(QScroller::grabbedGesture(list->viewport()), Qt::GestureType(0));
  }
}

}  // namespace
}  // namespace ostrel::ui
