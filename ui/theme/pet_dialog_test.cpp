/*
 * Tests showPetDialog on a real Navigator driven by virtual time, with the pet theme applied and a
 * QLabel as the screen beneath. ask() starts run() as a coroutine, delivers posted events so the
 * dialog's route is on the stack, and finds the PetDialog in the current route; run() stores the
 * answer once the dialog closes. The cases cover every way out, the layout numbers and painted
 * pixels, the skin hook and a context without a navigator.
 */
#include "ui/theme/pet_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/time_source.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

class PetDialogTest : public testing::QtAppTest {
 public:
  PetDialogTest() {
    // The build asset folder lets assets/pet/e_shield.png load, so the pixel test finds the
    // picture's outline.
    testing::useBuildAssetFolder();
    applyPetTheme(&navigator);
    navigator.resize(420, 720);
    screen = new QLabel("screen");
    navigator.push(screen);
    navigator.show();
  }

  // Starts the dialog; `answer` is set when it is closed.
  QCoro::Task<void> run(std::optional<QString> cancelLabel) {
    auto shown = showPetDialog(screen, "assets/pet/e_shield.png", "Open this link?", "Open", "A link", cancelLabel);
    answer = co_await shown;
  }
  void ask(std::optional<QString> cancel) {
    // The task is kept in flow while the test drives the dialog; each ask replaces the previous
    // one.
    flow = std::make_unique<QCoro::Task<void>>(run(std::move(cancel)));
    QCoreApplication::sendPostedEvents();
    // A depth of 2 means the dialog's route sits above the screen.
    ASSERT_EQ(navigator.depth(), 2);
    dialog = navigator.currentRoute()->findChild<PetDialog*>();
    ASSERT_NE(dialog, nullptr);
  }

  VirtualTime time;
  NavigatorKey key;
  // Members are built in declaration order, so time and key exist before the navigator that takes
  // them.
  Navigator navigator{&key, time};
  QWidget* screen = nullptr;
  PetDialog* dialog = nullptr;
  std::optional<bool> answer;
  std::unique_ptr<QCoro::Task<void>> flow;
};

TEST_F(PetDialogTest, ButtonsAndOtherWaysOutAnswer) {
  struct Case {
    const char* how;
    bool withCancel;
    std::function<void(PetDialogTest&)> close;
    bool confirmed;
  };
  // Both button-free exits, the click outside and Escape, must answer false just like cancel.
  const Case cases[] = {
      {"confirm, one button", false, [](PetDialogTest& t) { t.dialog->confirmButton()->click(); }, true},
      {"click outside, one button", false,
       [](PetDialogTest& t) { testing::click(t.navigator.currentRoute(), QPoint(4, 4)); },
       false},
      {"confirm", true, [](PetDialogTest& t) { t.dialog->confirmButton()->click(); }, true},
      {"cancel", true, [](PetDialogTest& t) { t.dialog->cancelButton()->click(); }, false},
      {"Escape", true, [](PetDialogTest& t) { testing::pressKey(t.navigator.currentRoute(), Qt::Key_Escape); }, false},
  };
  for (const Case& c : cases) {
    // The answer is reset so a value left from the previous case cannot satisfy ASSERT_TRUE.
    answer.reset();
    ask(c.withCancel ? std::optional<QString>("Not now") : std::nullopt);
    EXPECT_EQ(dialog->cancelButton() != nullptr, c.withCancel) << c.how;
    // A cancel label adds exactly one more button.
    EXPECT_EQ(dialog->findChildren<QPushButton*>().size(), c.withCancel ? 2 : 1) << c.how;
    c.close(*this);
    ASSERT_TRUE(answer) << c.how;
    EXPECT_EQ(*answer, c.confirmed) << c.how;
    // Every way out removes the dialog's route, leaving the screen alone.
    EXPECT_EQ(navigator.depth(), 1) << c.how;
  }
}

TEST_F(PetDialogTest, LayoutNumbersAndThePictureOnItsGlow) {
  ask("Not now");
  QCoreApplication::sendPostedEvents();
  const QRect frame(dialog->mapTo(&navigator, QPoint(0, 0)), dialog->size());
  EXPECT_EQ(frame.left(), 32);
  // right() is inclusive, hence the -1. Both gaps equal kWindowInset (32).
  EXPECT_EQ(navigator.width() - frame.right() - 1, 32);
  EXPECT_EQ(dialog->picture()->size(), QSize(128, 128));
  // The top content margin of 22 puts the picture at y = 22.
  EXPECT_EQ(dialog->picture()->y(), 22);
  EXPECT_GE(dialog->confirmButton()->height(), 50);
  EXPECT_EQ(dialog->confirmButton()->width(), dialog->width() - 48) << "full width inside 24 px each side";

  const QImage shown = navigator.grab().toImage();
  const QImage picture =
      shown.copy(QRect(dialog->picture()->mapTo(&navigator, QPoint(0, 0)), dialog->picture()->size()));
  // The 104-pixel picture: opaque columns only within 12..115 of the circle.
  int leftmost = 128, rightmost = -1;
  for (int x = 0; x < 128; ++x) {
    for (int y = 0; y < 128; ++y) {
      const QColor c = QColor::fromRgba(picture.pixel(x, y));
      if (c.red() < 0x80 && c.green() < 0x60) {  // the pet's dark outline
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
    }
  }
  EXPECT_GE(leftmost, 12);
  EXPECT_LE(rightmost, 115);
  // The glow: accent-tinted near the centre's edge, white at the rim.
  const QRgb rim = picture.pixel(1, 1);
  EXPECT_EQ(rim, 0xFFFFFFFFu);
  // (64, 14) is inside the circle near its top edge, where the accent glow tints the surface.
  const QColor nearCentre = QColor::fromRgb(picture.pixel(64, 4 + 10));
  EXPECT_GT(nearCentre.green(), nearCentre.red());

  // The dialog's own corners are round: the barrier shows through.
  EXPECT_NE(shown.pixel(frame.topLeft() + QPoint(1, 1)), 0xFFFFFFFFu);
  // 30 px in from both sides of the corner is past the 24 px rounding, so the surface is opaque
  // white there.
  EXPECT_EQ(shown.pixel(frame.left() + 30, frame.top() + 30), 0xFFFFFFFFu);
}

TEST_F(PetDialogTest, HandedToTheSkinWrapper) {
  int wrapped = 0;
  // The skin hands the content back unchanged and only counts calls.
  petDialogSkin = [&](QWidget* content) {
    ++wrapped;
    return content;
  };
  ask(std::nullopt);
  EXPECT_EQ(wrapped, 1);
  // The global is cleared so later tests get no skin, and the confirm click lets the flow finish.
  petDialogSkin = nullptr;
  dialog->confirmButton()->click();
}

TEST_F(PetDialogTest, WithoutANavigatorTheAnswerIsNo) {
  QLabel loose("loose");
  // awaitTask runs the task to its end; with no navigator the answer is false at once.
  EXPECT_FALSE(testing::awaitTask(showPetDialog(&loose, "assets/pet/e_sit.png", "b", "OK", "t")));
}

}  // namespace
}  // namespace ostrel::ui
