// The snack bar's options: a display time of its own, persistence and one
// action at its end.
#include "ui/foundation/snack_host.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

class SnackHostTest : public testing::QtAppTest {
 protected:
  // Each test gets a 400 × 600 navigator showing one page, so the snack host has a parent size to
  // place itself against.
  SnackHostTest() {
    nav.navigator.resize(400, 600);
    nav.navigator.push(new QLabel("page"));
    nav.navigator.show();
  }
  SnackHost& snacks() { return *nav.navigator.snackHost(); }

  testing::TestNavigator nav;
};

TEST_F(SnackHostTest, APersistentSnackWithAnActionStaysUntilItsActionRunsOnce) {
  int runs = 0;
  snacks().showSnack("Device removed",
                     {.persistent = true, .action = SnackAction{"Undo", [&] { ++runs; }}});
  // An hour of virtual time, far past any display time, which a persistent snack outlasts.
  nav.time.advance(1h);
  ASSERT_TRUE(snacks().isShowing());
  QPushButton* action = snacks().actionButton();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), "Undo");
  EXPECT_EQ(action->objectName(), "snackBar-action");
  // The action sits at the end of the bar, right of the text.
  const QLabel* text = snacks().findChild<QLabel*>("snackBar-text");
  ASSERT_NE(text, nullptr);
  // The text's right edge does not pass the action's left edge, and the action stays within the
  // bar.
  EXPECT_LE(text->geometry().right(), action->geometry().left());
  EXPECT_LE(action->geometry().right(), snacks().width());

  testing::click(action);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(snacks().isShowing());
  // The first click cleared the callback and hid the bar, so a second click cannot run it again.
  testing::click(action);
  EXPECT_EQ(runs, 1) << "the action runs once";
}

TEST_F(SnackHostTest, ANewSnackReplacesAPersistentOneAndItsAction) {
  int runs = 0;
  snacks().showSnack("Waiting", {.persistent = true, .action = SnackAction{"Retry", [&] { ++runs; }}});
  // The plain overload passes no action, so the old action is dropped and the default display time
  // applies.
  snacks().showSnack("Saved");
  EXPECT_EQ(snacks().text(), "Saved");
  EXPECT_EQ(snacks().actionButton(), nullptr);
  nav.time.advance(SnackHost::kDefaultDisplayTime);
  EXPECT_FALSE(snacks().isShowing()) << "the new one keeps the default display time";
  EXPECT_EQ(runs, 0);
}

TEST_F(SnackHostTest, ADisplayTimeOfItsOwnAndAnActionWithinIt) {
  // Each time is checked at both sides: shown 1 ms before it ends (5999 ms for 6000 ms), gone
  // exactly at it.
  for (const auto time : {6000ms, 1500ms}) {
    snacks().showSnack("timed", {.displayTime = time});
    nav.time.advance(time - 1ms);
    EXPECT_TRUE(snacks().isShowing()) << time.count();
    nav.time.advance(1ms);
    EXPECT_FALSE(snacks().isShowing()) << time.count();
  }

  // An action of a timed snack goes with it; a late click finds nothing.
  int runs = 0;
  snacks().showSnack("timed", {.action = SnackAction{"Open", [&] { ++runs; }}});
  // Running out the time goes through hideSnack, which hides the button too, so actionButton
  // answers null.
  nav.time.advance(SnackHost::kDefaultDisplayTime);
  EXPECT_FALSE(snacks().isShowing());
  EXPECT_EQ(snacks().actionButton(), nullptr);
  EXPECT_EQ(runs, 0);
}

TEST_F(SnackHostTest, ALongTextWrapsBesideTheAction) {
  // Four repeats, 176 characters, cannot fit on one line beside the action in a 370-pixel bar.
  const QString longText = QString("a long notice that needs more than one line ").repeated(4);
  snacks().showSnack(longText, {.action = SnackAction{"Dismiss", [] {}}});
  const QLabel* text = snacks().findChild<QLabel*>("snackBar-text");
  ASSERT_NE(text, nullptr);
  // A bar taller than the minimum shows that the text wrapped.
  EXPECT_GT(snacks().height(), SnackHost::kMinHeight);
  // The label was given at least the height its wrapped text needs at its width, so no line is cut
  // off.
  EXPECT_GE(text->height(), text->heightForWidth(text->width()));
  // bottom() is the last pixel row, so adding 1 gives the bar's lower edge: 600 - 10 = 590.
  EXPECT_EQ(snacks().geometry().bottom() + 1, nav.navigator.height() - SnackHost::kBottomMargin);
  // Plain text, so notice text is never read as markup.
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace ostrel::ui
