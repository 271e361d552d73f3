/*
 * Tests the TV controls in one 1280 × 720 window. It covers button colours focused and not, the
 * focus ring and growth, the keys that run an action, arrow-key focus moves and focus groups,
 * TvFit's scaling and reading side, the QR card's key and name, and the scaffold's layout.
 * showWindow clears the focus Qt gives on show and waits for the ring to fade, so each test starts
 * with nothing lit. background reads one pixel of the face's padding, which shows the face colour
 * without touching the icon or the label.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/tv/tv_button.h"
#include "ui/tv/tv_fit.h"
#include "ui/tv/tv_focus.h"
#include "ui/tv/tv_list_tile.h"
#include "ui/tv/tv_look.h"
#include "ui/tv/tv_scaffold.h"

namespace ostrel::ui {
namespace {

class TvControlsTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    window.resize(1280, 720);
  }
  // Shown with no control focused (Qt would give the first one the focus).
  void showWindow() {
    window.show();
    window.activateWindow();
    QCoreApplication::processEvents();
    // Qt focuses the first focusable control on show; that focus is cleared so plain colours are
    // read unlit.
    if (QWidget* focused = QApplication::focusWidget()) {
      focused->clearFocus();
      auto* control = qobject_cast<TvFocusable*>(focused);
      // Waits for the focus animation to return to 0; a focused widget that is not a TvFocusable
      // needs no wait.
      testing::runLoopUntil([&] { return control == nullptr || control->focusProgress() == 0; });
    }
  }
  // The colour at the middle of the face's left padding (background only).
  static QRgb background(TvFocusable* control) {
    const QImage image = control->grab().toImage();
    const QRect face = control->faceRect();
    // Ten pixels in from the face's left edge, at mid height, lies inside the 28 px padding,
    // before any icon or label.
    return image.pixel(face.left() + 10, face.center().y());
  }
  void press(QWidget* target, Qt::Key key) { QTest::keyClick(target, key); }

  QWidget window;
};

TEST_F(TvControlsTest, ButtonStylesPaintTheirColoursFocusedAndNot) {
  const struct {
    TvButtonStyle style;
    const char* name;
    QRgb plain, focused;
  } cases[] = {
      {TvButtonStyle::primary, "TvButtonStyle.primary", 0xFF19B895, 0xFF5EE2D6},
      {TvButtonStyle::secondary, "TvButtonStyle.secondary", 0xFF141A2E, 0xFFFFFFFF},
      {TvButtonStyle::danger, "TvButtonStyle.danger", 0xFF141A2E, 0xFFFF7A66},
  };
  auto* column = new QVBoxLayout(&window);
  QList<TvButton*> buttons;
  for (const auto& c : cases) {
    auto* button = new TvButton("Go", [] {}, {.style = c.style, .key = QString::fromLatin1(c.name)});
    column->addWidget(button);
    buttons << button;
  }
  showWindow();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(toString(cases[i].style), cases[i].name);
    TvButton* button = buttons[i];
    // 60 is TvButtonOptions' default height.
    EXPECT_EQ(button->faceRect().height(), 60);
    EXPECT_EQ(background(button), cases[i].plain);
    button->setFocus();
    // focusProgress reaches 1 only at the end of the animation, so the colour read next is the
    // full focused one.
    testing::runLoopUntil([&] { return button->focusProgress() == 1; });
    EXPECT_TRUE(button->focused());
    EXPECT_EQ(background(button), cases[i].focused);
    // tvButtonColours is checked against the same value read from the painted pixels.
    const TvButtonColours colours = tvButtonColours(cases[i].style, true);
    EXPECT_EQ(colours.background, cases[i].focused);
  }
  // Content colours are checked too: dark content on the lit primary face, and the danger colour
  // for plain danger content.
  EXPECT_EQ(tvButtonColours(TvButtonStyle::primary, true).content, 0xFF0B1020u);
  EXPECT_EQ(tvButtonColours(TvButtonStyle::danger, false).content, 0xFFFF7A66u);
}

TEST_F(TvControlsTest, TheFocusRingIsWhiteAndTheControlGrows) {
  auto* column = new QVBoxLayout(&window);
  auto* button = new TvButton("Ring", [] {}, {.style = TvButtonStyle::secondary});
  column->addWidget(button);
  showWindow();
  button->setFocus();
  testing::runLoopUntil([&] { return button->focusProgress() == 1; });
  const QImage image = button->grab().toImage();
  const QRect face = button->faceRect();
  // Scaled 1.05 about the centre: the 3 px ring (drawn just outside the face)
  // lies beyond the face's old top edge, white at its middle.
  const QPointF centre = QRectF(face).center();
  // The ring's middle sits 1.5 px above the face top, and scaling by 1.05 about the centre moves
  // it 5% further out. For example, with the centre at 40 and the top at 10, the ring's middle is
  // at 8.5, 31.5 from the centre; that becomes 33.075, so ringY is 6.925.
  const qreal ringY = centre.y() - (centre.y() - (face.top() - 1.5)) * 1.05;
  int brightest = 0;
  // Three rows around ringY allow for antialiasing. Taking the smallest channel of each pixel
  // means only a near-white pixel scores high.
  for (int y = int(ringY) - 1; y <= int(ringY) + 1; ++y) {
    const QRgb p = image.pixel(face.center().x(), y);
    brightest = std::max(brightest, std::min({qRed(p), qGreen(p), qBlue(p)}));
  }
  EXPECT_GE(brightest, 250);
  EXPECT_LT(ringY, face.top() - 1.5) << "grown";
}

TEST_F(TvControlsTest, SelectRunsTheActionUnlessBusyOrNone) {
  int runs = 0;
  auto* column = new QVBoxLayout(&window);
  auto* ready = new TvButton("Ready", [&] { ++runs; }, {.key = "ready"});
  auto* busy = new TvButton("Busy", [&] { ++runs; }, {.busy = true, .key = "busy"});
  auto* none = new TvButton("None", nullptr, {.key = "none"});
  for (auto* b : {ready, busy, none}) column->addWidget(b);
  showWindow();
  // Each of the four select keys runs the action once, which gives 4.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Select}) press(ready, key);
  EXPECT_EQ(runs, 4);
  busy->setFocus();
  press(busy, Qt::Key_Return);
  // Busy: the key is swallowed and the count stays the same.
  EXPECT_EQ(runs, 4);
  testing::runLoopUntil([&] { return busy->focusProgress() == 1; });
  EXPECT_TRUE(busy->focused()) << "a busy button keeps its ring";
  none->setFocus();
  press(none, Qt::Key_Return);
  // A null action does nothing, and the button keeps the focus.
  EXPECT_TRUE(none->hasFocus());
  EXPECT_EQ(runs, 4);
  // Once busy is cleared, the same button runs its action again.
  busy->setBusy(false);
  press(busy, Qt::Key_Return);
  EXPECT_EQ(runs, 5);
}

TEST_F(TvControlsTest, ArrowsMoveTheFocusToTheNearestControlThatWay) {
  // left   middle   right
  //        below
  auto* grid = new QVBoxLayout(&window);
  auto* row = new QHBoxLayout;
  auto* left = new TvButton("Left", [] {}, {.key = "left"});
  auto* middle = new TvButton("Middle", [] {}, {.key = "middle"});
  auto* right = new TvButton("Right", [] {}, {.key = "right"});
  row->addWidget(left);
  row->addWidget(middle);
  row->addWidget(right);
  grid->addLayout(row);
  auto* field = new QLineEdit;
  field->setObjectName("field");
  // Adds arrow handling to the field; below, Down leaves the field and the cursor stays where it
  // was.
  new TvTextFieldKeys(field);
  grid->addWidget(field);
  auto* below = new TvButton("Below", [] {}, {.key = "below"});
  // Centred, so Below lies under Middle.
  grid->addWidget(below, 0, Qt::AlignHCenter);
  showWindow();
  middle->setFocus();
  press(middle, Qt::Key_Right);
  EXPECT_TRUE(right->hasFocus());
  press(right, Qt::Key_Left);
  EXPECT_TRUE(middle->hasFocus());
  press(middle, Qt::Key_Left);
  EXPECT_TRUE(left->hasFocus());
  press(left, Qt::Key_Down);
  EXPECT_TRUE(field->hasFocus());
  field->setText("abc");
  field->setCursorPosition(1);
  press(field, Qt::Key_Down);
  EXPECT_TRUE(below->hasFocus()) << "the down arrow leaves the field";
  EXPECT_EQ(field->cursorPosition(), 1);
  press(below, Qt::Key_Up);
  EXPECT_TRUE(field->hasFocus());
  press(field, Qt::Key_Up);
  // All three buttons lie above the field, so any of them is an accepted target for Up.
  EXPECT_TRUE(middle->hasFocus() || left->hasFocus() || right->hasFocus());
}

TEST_F(TvControlsTest, FocusGroupsAreSearchedFirst) {
  auto* row = new QHBoxLayout(&window);
  auto* group = new QWidget;
  // Marks the column as a focus group, so a search from inside it looks among its own controls
  // first.
  markTvFocusGroup(group);
  auto* inside = new QVBoxLayout(group);
  auto* top = new TvButton("Top", [] {}, {.key = "top"});
  auto* bottom = new TvButton("Bottom", [] {}, {.key = "bottom"});
  inside->addWidget(top);
  // The 300 px gap puts Bottom far away, yet Down still picks it from within the group.
  inside->addSpacing(300);
  inside->addWidget(bottom);
  row->addWidget(group);
  auto* outside = new TvButton("Outside", [] {}, {.key = "outside"});
  row->addWidget(outside, 0, Qt::AlignTop);
  showWindow();
  EXPECT_EQ(tvFocusTarget(top, Qt::Key_Down), bottom);
  EXPECT_EQ(tvFocusTarget(top, Qt::Key_Right), outside) << "out of the group when nothing lies that way inside";
}

TEST_F(TvControlsTest, FitLeavesAFittingChildAndShrinksATallOne) {
  const struct {
    int childHeight;
    qreal scale;
  } cases[] = {{300, 1.0}, {400, 1.0}, {800, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.childHeight);
    auto* child = new QWidget;
    child->setMinimumHeight(c.childHeight);
    child->setMaximumHeight(c.childHeight);
    TvFit fit(child);
    fit.resize(600, 400);
    fit.show();
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(fit.fitScale(), c.scale);
    // Whatever the scale, the child is laid out at the fit's full width.
    EXPECT_EQ(child->width(), 600) << "laid out at the full width";
  }
}

// A fit made before it joins a right-to-left window lays its child out right
// to left, and a shrunk child stays at the reading side.
TEST_F(TvControlsTest, FitKeepsItsChildOnTheReadingSide) {
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    for (int childHeight : {300, 800}) {
      SCOPED_TRACE(::testing::Message() << (direction == Qt::RightToLeft ? "right to left " : "") << childHeight);
      auto* child = new QWidget;
      child->setFixedHeight(childHeight);
      auto* row = new QHBoxLayout(child);
      row->setContentsMargins(0, 0, 0, 0);
      auto* block = new QLabel(child);
      block->setStyleSheet(QStringLiteral("background:#ff0000;"));
      block->setFixedSize(100, childHeight);
      row->addWidget(block);
      row->addStretch(1);
      // Made before it joins the window, so its direction has to come from the window once it is
      // added.
      auto* fit = new TvFit(child);
      QWidget window;
      window.setLayoutDirection(direction);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(0, 0, 0, 0);
      column->addWidget(fit);
      window.resize(600, 400);
      window.show();
      QCoreApplication::processEvents();
      EXPECT_EQ(child->layoutDirection(), direction);
      const QImage image = fit->grab().toImage();
      // The block is 100 px wide at scale 1 and 50 px at 0.5. For a 50 px block, the left-to-right
      // sample is at x 25 and the right-to-left one at 574.
      const int blockWidth = qRound(100 * fit->fitScale());
      const int start = direction == Qt::LeftToRight ? blockWidth / 2 : 599 - blockWidth / 2;
      const int end = direction == Qt::LeftToRight ? 599 - blockWidth / 2 : blockWidth / 2;
      EXPECT_EQ(image.pixelColor(start, 200), QColor(Qt::red));
      EXPECT_NE(image.pixelColor(end, 200), QColor(Qt::red));
    }
  }
}

TEST_F(TvControlsTest, QrCardCarriesItsDataAsKeyAndName) {
  TvQr qr("https://example.test/terms/", 120, "Terms of Service");
  // The QR widget's key is "tv-qr:" followed by its data, and the data is also its accessible
  // name.
  auto* code = testing::findByKey<QWidget>(&qr, "tv-qr:https://example.test/terms/");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->accessibleName(), "https://example.test/terms/");
  EXPECT_EQ(testing::findByKey<QLabel>(&qr, "tv-qr-caption")->text(), "Terms of Service");
}

TEST_F(TvControlsTest, ScaffoldShowsItsTitleOverTheBody) {
  auto* body = new QWidget;
  TvScaffold page("Devices", body);
  page.resize(1280, 720);
  page.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(page.titleLabel()->text(), "Devices");
  EXPECT_EQ(page.titleLabel()->font().pixelSize(), 34);
  // The title sits at (48, 27), and the body starts 18 px below the title's bottom row.
  EXPECT_EQ(page.titleLabel()->x(), 48);
  EXPECT_EQ(page.titleLabel()->y(), 27);
  EXPECT_EQ(body->y(), page.titleLabel()->geometry().bottom() + 1 + 18);
  const QImage image = page.grab().toImage();
  // The two corners hold different colours, so the background is not a flat fill.
  EXPECT_EQ(image.pixel(0, 0), 0xFF12294Au);
  EXPECT_EQ(image.pixel(1279, 719), 0xFF0B1020u);
  // An empty title produces no title label at all.
  TvScaffold untitled("", new QWidget);
  EXPECT_EQ(untitled.titleLabel(), nullptr);
}

}  // namespace
}  // namespace ostrel::ui
