/*
 * Tests showAlertDialog and confirmDialog through a test navigator. Each test pushes a themed
 * page, starts the dialog coroutine, and drives the dialog that opens on top of the page. It does
 * so by clicking a keyed button, clicking at the route's corner or pressing Escape. It then checks
 * the answer the awaited task produced and that the navigator is back to the page alone. QCoro
 * tasks start eagerly, so calling the coroutine already opens the dialog before the test looks it
 * up.
 */
#include "ui/theme/alert_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

// Every test opens its dialogs over this shown, pet-themed page at 420 by 720, which sits at the
// bottom of the navigator at depth one.
class AlertDialogTest : public testing::QtAppTest {
 protected:
  AlertDialogTest() {
    page = new QWidget;
    page->setObjectName("page");
    nav.navigator.push(page);
    nav.navigator.resize(420, 720);
    applyPetTheme(&nav.navigator);
    nav.navigator.show();
  }

  // The action keys are "alert-" followed by each action's value, which lets the first test derive
  // the expected answer from the key. The default options are an inset of 32 with full width.
  static AlertSpec removeDevice(DialogOptions options = {.horizontalInset = 32, .fillWidth = true}) {
    return {.title = "Remove device?",
            .body = "<b>Laptop</b> will be signed out.",
            .actions = {{"Cancel", QStringLiteral("cancel"), AlertActionStyle::text, "alert-cancel"},
                        {"Keep", QStringLiteral("keep"), AlertActionStyle::filled, "alert-keep"},
                        {"Remove", QStringLiteral("remove"), AlertActionStyle::danger, "alert-remove"}},
            .options = options};
  }

  // While a dialog is open it is the current route, so this returns the dialog's widget.
  QWidget* dialog() const { return nav.navigator.currentRoute()->content(); }

  testing::TestNavigator nav;
  QWidget* page;
};

TEST_F(AlertDialogTest, AnswersTheValueOfThePressedAction) {
  for (const char* key : {"alert-cancel", "alert-keep", "alert-remove"}) {
    std::optional<QVariant> answer;
    auto ask = [&]() -> QCoro::Task<void> { answer = co_await showAlertDialog(page, removeDevice()); };
    auto flow = ask();
    auto* button = testing::findByKey<QPushButton>(dialog(), key);
    ASSERT_NE(button, nullptr);
    testing::click(button);
    ASSERT_TRUE(answer.has_value()) << key;
    // mid(6) drops the six characters of "alert-", so "alert-remove" expects "remove", the value
    // of the pressed action.
    EXPECT_EQ(answer->toString(), QString(key).mid(6)) << key;
    // After answering, the dialog's route is gone and only the page remains.
    EXPECT_EQ(nav.navigator.depth(), 1);
  }
}

TEST_F(AlertDialogTest, AClickOutsideOrEscapeAnswersNoneUnlessTurnedOff) {
  struct Case {
    const char* how;
    bool dismissible;
  };
  // Each way of dismissing is tried with dismissal both allowed and turned off.
  for (const Case& c : {Case{"outside", true}, Case{"escape", true}, Case{"outside", false}, Case{"escape", false}}) {
    std::optional<QVariant> answer;
    auto ask = [&]() -> QCoro::Task<void> {
      answer = co_await showAlertDialog(
          page, removeDevice({.horizontalInset = 32, .fillWidth = true, .barrierDismissible = c.dismissible,
                              .backDismissible = c.dismissible}));
    };
    auto flow = ask();
    Route* route = nav.navigator.currentRoute();
    if (QString(c.how) == "outside") {
      // The point (4, 4) lies in the route's corner, outside the dialog card that is inset by 32.
      testing::click(route, QPoint(4, 4));
    } else {
      testing::pressKey(route, Qt::Key_Escape);
    }
    // A dismissal answers with an invalid QVariant. When dismissal is off the task is still
    // waiting, so nothing is set.
    EXPECT_EQ(answer.has_value(), c.dismissible) << c.how;
    if (answer) {
      EXPECT_FALSE(answer->isValid()) << c.how;
    }
    // An undismissible dialog is still open, so it is popped here to leave depth one for the next
    // case.
    if (!c.dismissible) nav.navigator.pop();
    EXPECT_EQ(nav.navigator.depth(), 1);
  }
}

TEST_F(AlertDialogTest, TheBodyIsPlainTextAndTheRedActionPaintsTheDangerColour) {
  auto flow = showAlertDialog(page, removeDevice());
  auto* body = testing::findByKey<QLabel>(dialog(), "alert-dialog-body");
  ASSERT_NE(body, nullptr);
  // The body is given bold markup but must show it as literal text.
  EXPECT_EQ(body->textFormat(), Qt::PlainText);
  auto* remove = testing::findByKey<QPushButton>(dialog(), "alert-remove");
  ASSERT_NE(remove, nullptr);
  const QImage image = remove->grab().toImage();
  // Most of the button is the red fill (the rest: its corners and label).
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) red += image.pixel(x, y) == petColors::danger;
  // The button is counted as red when more than half of its grabbed pixels exactly equal the
  // danger colour.
  EXPECT_GT(red, image.width() * image.height() / 2);
  // Nothing answered this dialog, so it is closed by hand.
  nav.navigator.pop();
}

TEST_F(AlertDialogTest, AContentWidgetTakesThePlaceOfTheBody) {
  auto* content = new QLabel("custom");
  content->setObjectName("custom-content");
  // The spec gives both a body and a content widget, and the content wins.
  auto flow = showAlertDialog(page, {.title = "Title", .body = "unused", .content = content,
                                     .actions = {{"OK", true, AlertActionStyle::filled}}});
  EXPECT_NE(testing::findByKey<QLabel>(dialog(), "custom-content"), nullptr);
  EXPECT_FALSE(testing::hasKey(dialog(), "alert-dialog-body"));
  nav.navigator.pop();
}

TEST_F(AlertDialogTest, WithoutANavigatorItAnswersNone) {
  QWidget alone;
  // A widget outside any navigator cannot show a dialog. The alert answers none, and the
  // confirmation answers false rather than none.
  EXPECT_FALSE(testing::awaitTask(showAlertDialog(&alone, removeDevice())).isValid());
  const ConfirmSpec question{.confirm = "Remove", .key = "alone"};
  EXPECT_FALSE(testing::awaitTask(confirmDialog(&alone, question)));
}

TEST_F(AlertDialogTest, AConfirmationIsYesOnlyByItsConfirmingAction) {
  struct Case {
    const char* how;
    bool yes;
  };
  for (const Case& c : {Case{"confirm", true}, Case{"cancel", false}, Case{"outside", false}, Case{"escape", false}}) {
    std::optional<bool> answer;
    const ConfirmSpec question{.title = "Remove device?", .body = "Laptop will be signed out.", .cancel = "Cancel",
                               .confirm = "Remove", .confirmStyle = AlertActionStyle::danger, .key = "remove"};
    auto ask = [&]() -> QCoro::Task<void> { answer = co_await confirmDialog(page, question); };
    auto flow = ask();
    const QString how = QString::fromLatin1(c.how);
    // The object names derive from the spec's key: "remove-dialog", "remove-dialog-body", and
    // buttons "remove-cancel" and "remove-confirm".
    ASSERT_TRUE(testing::hasKey(dialog(), "remove-dialog")) << c.how;
    EXPECT_NE(testing::findByKey<QLabel>(dialog(), "remove-dialog-body"), nullptr) << c.how;
    Route* route = nav.navigator.currentRoute();
    if (how == "outside") {
      testing::click(route, QPoint(4, 4));
    } else if (how == "escape") {
      testing::pressKey(route, Qt::Key_Escape);
    } else {
      auto* button = testing::findByKey<QPushButton>(dialog(), "remove-" + how);
      ASSERT_NE(button, nullptr) << c.how;
      testing::click(button);
    }
    ASSERT_TRUE(answer.has_value()) << c.how;
    // Only the confirming button yields true. Cancel, an outside click and Escape all answer
    // false.
    EXPECT_EQ(*answer, c.yes) << c.how;
    EXPECT_EQ(nav.navigator.depth(), 1);
  }
}

}  // namespace
}  // namespace ostrel::ui
