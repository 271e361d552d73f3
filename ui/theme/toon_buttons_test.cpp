/*
 * Each test builds one control, places it on a white host with grab(), then drives it through
 * synthetic mouse events, the scale animation's clock or the accessibility interface, and checks
 * pixels, state and callbacks. Colour checks blend the expected colour over white with over() and
 * compare within near()'s tolerance. grab() reparents each button into the fixture's host, so the
 * host's destruction deletes it. Tests that change PlatformLook, such as reduced motion, rely on
 * the destructor to refresh it before the next test.
 */
#include "ui/theme/toon_buttons.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ui/foundation/platform_look.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

// `fg` at `alpha` over an opaque `bg`.
QColor over(QColor fg, double alpha, QColor bg) {
  // Blends each channel as f·alpha + b·(1 − alpha), rounded. For example, red 0x3F (63) at 0.55
  // over white gives 63·0.55 + 255·0.45 = 149.4, so 149. The result is opaque.
  auto mix = [alpha](int f, int b) { return static_cast<int>(std::lround(f * alpha + b * (1 - alpha))); };
  return QColor(mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()));
}

// Alpha is ignored. Each of red, green and blue may differ by at most `tolerance`, so small
// rounding in the painted blend still matches.
bool near(QColor a, QColor b, int tolerance = 2) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

class ToonButtonsTest : public testing::QtAppTest {
 protected:
  // ReducedMotionKeepsTheScaleAtOne sets a value on the shared PlatformLook, so each test
  // refreshes it when it ends.
  ~ToonButtonsTest() override { PlatformLook::refresh(); }

  // `button` on white in a 300 × 100 box, laid out and grabbed.
  QImage grab(QWidget* button) {
    // The fixed size, filled background and white Window colour make every pixel outside the
    // button read as white, which is the background that over() assumes.
    host.setFixedSize(300, 100);
    host.setAutoFillBackground(true);
    QPalette white = host.palette();
    white.setColor(QPalette::Window, Qt::white);
    host.setPalette(white);
    button->setParent(&host);
    // The button covers host x 10–290 and y 10–80, so host pixel (40, 45) is button-local (30,
    // 35).
    button->setGeometry(10, 10, 280, 70);
    return host.grab().toImage();
  }

  // Both helpers act at the button's own centre, in its local coordinates, with no modifiers.
  void press(QAbstractButton* button) { QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center()); }
  void release(QAbstractButton* button) { QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center()); }

  QWidget host;
};

TEST_F(ToonButtonsTest, MintButtonWithoutActionIsDisabledPaleAndStill) {
  auto* button = new ToonMintButton({.label = "Next", .action = {}, .fontSize = 20, .minHeight = 64, .radius = 20});
  const QImage image = grab(button);
  EXPECT_FALSE(button->isEnabled());
  // Left of the label, inside the corners: the fill at 55 % over white.
  EXPECT_TRUE(near(image.pixelColor(40, 45), over(QColor::fromRgba(0xFF3FD1C4), 0.55, Qt::white)))
      << image.pixelColor(40, 45).name().toStdString();
  // A press on a disabled button must neither show the pressed look nor start a scale change.
  press(button);
  EXPECT_FALSE(button->pressedLook());
  EXPECT_EQ(button->scale(), 1.0);

  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Button);
  EXPECT_EQ(face->text(QAccessible::Name), "Next");
  EXPECT_TRUE(face->state().disabled);
  EXPECT_EQ(face->childCount(), 0) << "the inner texts are not read on their own";
}

TEST_F(ToonButtonsTest, MintButtonPaintsTheAccentAndRunsItsAction) {
  int taps = 0;
  // No radius is given, so the Spec default of 20 applies.
  auto* button = new ToonMintButton({.label = "Next", .action = [&] { ++taps; }, .fontSize = 20, .minHeight = 64});
  const QImage image = grab(button);
  EXPECT_TRUE(near(image.pixelColor(40, 45), QColor::fromRgba(0xFF3FD1C4)));
  EXPECT_GE(button->height(), 64);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
  EXPECT_FALSE(face->state().disabled);
  // The accessibility press may be delivered later, so the test runs the event loop until the
  // second tap arrives instead of checking at once.
  face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(testing::runLoopUntil([&] { return taps == 2; })) << "the accessibility press taps it";
}

TEST_F(ToonButtonsTest, PressShrinksAndSpringsBackThroughTheOvershoot) {
  struct Case {
    const char* name;
    ToonPressButton* button;
    double pressed;
  };
  // Each case pairs a button type with its kPressedScale: 0.96 for mint, 0.97 for outline.
  const Case cases[] = {
      {"mint", new ToonMintButton({.label = "Go", .action = [] {}}), 0.96},
      {"outline", new ToonOutlineButton({.label = "Other", .action = [] {}}), 0.97},
  };
  for (const Case& c : cases) {
    grab(c.button);
    press(c.button);
    EXPECT_TRUE(c.button->pressedLook()) << c.name;
    QVariantAnimation* spring = c.button->scaleAnimation();
    EXPECT_EQ(spring->duration(), 470) << c.name;
    // Jumping the animation to its full 470 ms duration puts the scale at its pressed end without
    // real waiting.
    spring->setCurrentTime(470);
    EXPECT_DOUBLE_EQ(c.button->scale(), c.pressed) << c.name;
    release(c.button);
    EXPECT_FALSE(c.button->pressedLook()) << c.name;
    double highest = 0;
    // After release, sampling every 10 ms catches the overshoot curve rising above 1. The loop
    // ends at 470, so the last sample is the settled value of 1.0.
    for (int ms = 0; ms <= 470; ms += 10) {
      spring->setCurrentTime(ms);
      highest = std::max(highest, c.button->scale());
    }
    EXPECT_GT(highest, 1.0) << c.name << ": it overshoots on the way back";
    EXPECT_DOUBLE_EQ(c.button->scale(), 1.0) << c.name;
  }
}

// Under reduced motion the pressed state is still tracked, but the scale stays 1 and the animation
// is stopped, even when it is forced to its end time.
TEST_F(ToonButtonsTest, ReducedMotionKeepsTheScaleAtOne) {
  PlatformLook::reducedMotion().setValue(true);
  auto* button = new ToonMintButton({.label = "Go", .action = [] {}});
  grab(button);
  press(button);
  EXPECT_TRUE(button->pressedLook());
  button->scaleAnimation()->setCurrentTime(470);
  EXPECT_EQ(button->scale(), 1.0);
  EXPECT_EQ(button->scaleAnimation()->state(), QAbstractAnimation::Stopped);
}

TEST_F(ToonButtonsTest, APressDraggedAwayClearsThePressedState) {
  int taps = 0;
  auto* button = new ToonMintButton({.label = "Go", .action = [&] { ++taps; }});
  grab(button);
  press(button);
  ASSERT_TRUE(button->pressedLook());
  const QPointF away(button->width() + 40, button->height() + 40);
  // The move keeps the left button held and lands 40 px beyond the bottom-right corner.
  // QAbstractButton clears its down state once the pointer leaves the hit area, and the release
  // out there sends no click.
  QMouseEvent move(QEvent::MouseMove, away, button->mapToGlobal(away), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &move);
  EXPECT_FALSE(button->pressedLook());
  QTest::mouseRelease(button, Qt::LeftButton, {}, away.toPoint());
  EXPECT_EQ(taps, 0);
}

TEST_F(ToonButtonsTest, BusyShowsTheSpinnerWithoutDisabling) {
  auto* button = new ToonMintButton({.label = "Send", .action = [] {}, .busy = true});
  grab(button);
  EXPECT_TRUE(button->busy());
  EXPECT_TRUE(button->isEnabled());
  // `idle` is never given a parent, so the test deletes it itself.
  auto* idle = new ToonMintButton({.label = "Send", .action = [] {}});
  EXPECT_GT(button->sizeHint().width(), idle->sizeHint().width()) << "the spinner and its gap take room";
  delete idle;
}

TEST_F(ToonButtonsTest, OutlineButtonLooksFollowThePalette) {
  // For both brightnesses the expected fill is the palette's tint over white. In light mode that
  // is 0x1C2237 at 20/255 ≈ 0.078, so red is 28·0.078 + 255·0.922 ≈ 237. In dark mode it is white
  // at 31/255, which stays white. Pixel (20, 45) is 10 px inside the button's left edge.
  for (const bool dark : {false, true}) {
    auto* button = new ToonOutlineButton({.label = "Telegram", .action = {}, .palette = ToonPalette(dark), .icon = Icon::mail});
    const QImage image = grab(button);
    EXPECT_FALSE(button->isEnabled());
    // Inside the border, left of the content: the fill over white.
    const QColor fill = dark ? over(Qt::white, 31 / 255.0, Qt::white) : over(QColor::fromRgb(0x1C2237), 0x14 / 255.0, Qt::white);
    EXPECT_TRUE(near(image.pixelColor(20, 45), fill)) << dark;
    // Each pass deletes its button, so the host holds one button per grab.
    delete button;
  }
}

TEST_F(ToonButtonsTest, GhostButtonIsATextButton) {
  int taps = 0;
  auto* ghost = new ToonGhostButton({.label = "Not now", .action = [&] { ++taps; }, .colour = Qt::black});
  grab(ghost);
  EXPECT_GE(ghost->sizeHint().height(), 48);
  QTest::mouseClick(ghost, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  // Clearing the action disables the ghost button, and accessibility then reports it as disabled.
  ghost->setAction({});
  EXPECT_FALSE(ghost->isEnabled());
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(ghost);
  EXPECT_EQ(face->role(), QAccessible::Button);
  EXPECT_EQ(face->text(QAccessible::Name), "Not now");
  EXPECT_TRUE(face->state().disabled);
}

// At width 5 one line never fits. Sizes step down from 14 by 1, and the floor is 0.6·14 = 8.4. 9
// is the last size laid out; 8 falls below the floor and is never tried, yet it is the size
// returned, with fits false.
TEST_F(ToonButtonsTest, FitTextShrinksByOneUntilItFitsThenElides) {
  QFont style = toonFont(14, QFont::Bold);
  std::vector<double> tried;
  const auto never = FitText::choose("Supercalifragilistic expialidocious", style, 14, 5, 1,
                                     [&](double size) { tried.push_back(size); });
  EXPECT_EQ(tried, (std::vector<double>{14, 13, 12, 11, 10, 9}));
  EXPECT_EQ(never.size, 8);
  EXPECT_FALSE(never.fits);

  tried.clear();
  const auto roomy = FitText::choose("Hi", style, 14, 400, 1, [&](double size) { tried.push_back(size); });
  EXPECT_EQ(tried, (std::vector<double>{14}));
  EXPECT_TRUE(roomy.fits);

  // Without a size the style counts as 14.
  EXPECT_EQ(FitText::choose("Hi", style, std::nullopt, 400, 1).size, 14);

  // Somewhere between: the first size at which it fits one line.
  const QString line = "Where are you from?";
  // `wide` is the line's one-line width at 14. At 90 % of it, 14 cannot fit, so the chosen size
  // must lie below 14 and above the 8.4 floor.
  const double wide = QFontMetricsF(toonFont(14, QFont::Bold)).horizontalAdvance(line);
  const auto squeezed = FitText::choose(line, style, 14, wide * 0.9, 1);
  EXPECT_TRUE(squeezed.fits);
  EXPECT_LT(squeezed.size, 14);
  EXPECT_GT(squeezed.size, 8.4);

  // The widget's shownSize() agrees with choose() at the same width. Without maxLines the size
  // never changes.
  FitText view("Supercalifragilistic expialidocious", style, 14, Qt::black, 1);
  view.resize(5, 40);
  EXPECT_EQ(view.shownSize(), 8);
  FitText plain("Supercalifragilistic", style, 14, Qt::black, std::nullopt);
  plain.resize(5, 40);
  EXPECT_EQ(plain.shownSize(), 14) << "without a line limit the text keeps its size";
}

TEST_F(ToonButtonsTest, PanelSizeWatchReportsEachResize) {
  int reports = 0;
  auto* child = new QWidget;
  // The watch holds `child`. Showing it produces at least one report; after that, one resize that
  // grows the child must add exactly one more.
  PanelSizeWatch watch([&] { ++reports; }, child);
  watch.resize(200, 100);
  watch.show();
  QCoreApplication::processEvents();
  const int afterShow = reports;
  EXPECT_GE(afterShow, 1);
  child->setMinimumHeight(300);
  watch.resize(200, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(reports, afterShow + 1);
}

}  // namespace
}  // namespace ostrel::ui
