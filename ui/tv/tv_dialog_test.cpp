/*
 * Checks the TV dialog inside a test navigator: which button takes the first focus, the answer
 * each way of closing gives, the distance from the window's sides, how the button row wraps, and
 * the answer when there is no navigator. SetUp pushes a plain page so the dialog opens over it.
 * open keeps the dialog's task in a pending result, so its answer can be read once the loop has
 * run. Each looped case closes its dialog and flushes deferred deletes, so the next case finds
 * only its own buttons.
 */
#include "ui/tv/tv_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "ui/foundation/pending_result.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/tv/tv_button.h"

namespace ostrel::ui {
namespace {

class TvDialogTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    nav.navigator.resize(1280, 720);
    page = new QWidget;
    page->setObjectName("page");
    (void)nav.navigator.push(page);
    nav.navigator.show();
    nav.navigator.activateWindow();
    QCoreApplication::processEvents();
  }
  // Opens the dialog; its answer lands in `answer`.
  void open(std::optional<QString> cancel, bool danger) {
    answer = PendingResult<bool>::fromTask(
        showTvDialog(page, "Remove device?", "It will be signed out.", "Remove", std::move(cancel), danger));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  QWidget* focused() const { return QApplication::focusWidget(); }
  // The closed dialog's route gone for good.
  void flush() {
    QCoreApplication::processEvents();
    // The closed route's widgets are deleted later, so posted deferred deletes are delivered here.
    // Without this, findByKey could still reach the old dialog's buttons.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  testing::TestNavigator nav;
  QWidget* page = nullptr;
  PendingResult<bool> answer;
};

TEST_F(TvDialogTest, TheFirstFocusFollowsTheDanger) {
  const struct {
    bool danger;
    bool withCancel;
    const char* first;
  } cases[] = {
      {true, true, "tv-dialog-cancel"},
      {true, false, "tv-dialog-confirm"},
      {false, true, "tv-dialog-confirm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    open(c.withCancel ? std::optional<QString>("Cancel") : std::nullopt, c.danger);
    // Waits until the focus has moved off the page onto a dialog button.
    ASSERT_TRUE(testing::runLoopUntil([&] { return focused() != nullptr && focused() != page; }));
    EXPECT_EQ(focused()->objectName(), c.first);
    auto* confirm = testing::findByKey<TvButton>(&nav.navigator, "tv-dialog-confirm");
    EXPECT_EQ(confirm->style(), c.danger ? TvButtonStyle::danger : TvButtonStyle::primary);
    // maybePop closes the dialog as the back key would before the next case opens.
    nav.navigator.maybePop();
    flush();
  }
}

TEST_F(TvDialogTest, ConfirmAnswersTrueCancelAndBackFalse) {
  const struct {
    const char* how;
    bool expected;
  } cases[] = {{"confirm", true}, {"cancel", false}, {"back", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    open(QStringLiteral("Cancel"), false);
    const std::string how = c.how;
    if (how == "back") {
      nav.navigator.maybePop();
    } else {
      auto* button = testing::findByKey<TvButton>(&nav.navigator, how == "confirm" ? "tv-dialog-confirm" : "tv-dialog-cancel");
      // Focus is set first so the key press goes to the chosen button, whichever button took the
      // first focus.
      button->setFocus();
      QTest::keyClick(button, Qt::Key_Return);
    }
    ASSERT_TRUE(testing::runLoopUntil([&] { return answer.isSettled(); }));
    EXPECT_EQ(testing::awaitTask(answer.result()), c.expected);
    flush();
  }
}

TEST_F(TvDialogTest, KeepsItsDistanceFromTheSidesAndShowsPlainText) {
  // A marked-up title and a 300-character body. The title must stay plain text, and the dialog
  // must keep the 120 side and 60 top insets of TvDialogLook.
  answer = PendingResult<bool>::fromTask(showTvDialog(page, "<b>Title</b>", QString(300, 'x'), "OK", std::nullopt, false));
  QCoreApplication::processEvents();
  auto* dialog = testing::findByKey<QWidget>(&nav.navigator, "tv-dialog");
  ASSERT_NE(dialog, nullptr);
  const QRect box(dialog->mapTo(&nav.navigator, QPoint(0, 0)), dialog->size());
  EXPECT_GE(box.left(), 120);
  EXPECT_LE(box.right(), 1280 - 120);
  EXPECT_GE(box.top(), 60);
  EXPECT_EQ(testing::findByKey<QLabel>(dialog, "tv-dialog-title")->textFormat(), Qt::PlainText);
}

// Buttons wider than the dialog wrap to a second line, 12 below, and stay
// inside it.
TEST_F(TvDialogTest, TheButtonRowWrapsWhenWiderThanTheDialog) {
  // At 560 wide, with 120 taken on each side, the dialog is at most 320 wide, which is too narrow
  // for both long labels on one line.
  nav.navigator.resize(560, 720);
  QCoreApplication::processEvents();
  answer = PendingResult<bool>::fromTask(
      showTvDialog(page, "Remove?", "Body", "Remove this device now", QStringLiteral("Keep it signed in"), true));
  QCoreApplication::processEvents();
  // Layout requests are delivered so the flow layout has placed the buttons before they are
  // measured.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  auto* dialog = testing::findByKey<QWidget>(&nav.navigator, "tv-dialog");
  ASSERT_NE(dialog, nullptr);
  auto* confirm = testing::findByKey<QWidget>(dialog, "tv-dialog-confirm");
  auto* cancel = testing::findByKey<QWidget>(dialog, "tv-dialog-cancel");
  const QRect first(confirm->mapTo(dialog, QPoint(0, 0)), confirm->size());
  const QRect second(cancel->mapTo(dialog, QPoint(0, 0)), cancel->size());
  // bottom() is inclusive, so the cancel's top is one past the confirm's bottom plus the 12 line
  // spacing given to FlowLayout.
  EXPECT_EQ(second.top(), first.bottom() + 1 + 12);
  for (const QRect& button : {first, second}) {
    EXPECT_GE(button.left(), 0);
    EXPECT_LE(button.right(), dialog->width() - 1);
    EXPECT_LE(button.bottom(), dialog->height() - 1);
  }
}

TEST_F(TvDialogTest, WithoutANavigatorItAnswersFalse) {
  QWidget alone;
  // The task finishes at once with false, since the lone widget is on no navigator.
  EXPECT_FALSE(testing::awaitTask(showTvDialog(&alone, "T", "B", "OK", std::nullopt, false)));
}

}  // namespace
}  // namespace ostrel::ui
