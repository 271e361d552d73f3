// The theme's controls: the controlled switch, the picture with its stand-in
// and the pull-down refresh.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "ui/foundation/assets.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/time_source.h"
#include "ui/theme/asset_picture.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/pull_to_refresh.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// This fixture adds nothing to QtAppTest beyond naming the suite.
class ControlsTest : public testing::QtAppTest {};

// The colour under the thumb's centre, read from a grab.
bool thumbOnTheRight(PetSwitch& control) {
  const QImage image = control.grab().toImage();
  const int y = image.height() / 2;
  // This reads the pixel 14 in from the right edge at mid-height. White there means the thumb sits
  // on the right, which is the on position.
  return image.pixel(image.width() - 14, y) == qRgb(255, 255, 255);
}

TEST_F(ControlsTest, ASwitchShowsOnlyTheValueItsOwnerSets) {
  PetSwitch control;
  control.resize(control.sizeHint());
  // The spy records the value each click asks for. The switch's own value changes only through
  // setValue.
  QSignalSpy requested(&control, &PetSwitch::toggleRequested);
  EXPECT_FALSE(control.value());
  testing::click(&control);
  ASSERT_EQ(requested.size(), 1);
  // A click asks for the opposite of the shown value and leaves the value alone until the owner
  // sets it.
  EXPECT_TRUE(requested.front().front().toBool()) << "a click asks for on";
  EXPECT_FALSE(control.value()) << "and changes nothing by itself";
  EXPECT_FALSE(thumbOnTheRight(control));
  control.setValue(true);
  EXPECT_TRUE(control.value());
  EXPECT_TRUE(thumbOnTheRight(control));
  testing::click(&control);
  ASSERT_EQ(requested.size(), 2);
  // Now that the switch is on, a click asks for off.
  EXPECT_FALSE(requested.back().front().toBool());
  EXPECT_TRUE(control.value());
}

TEST_F(ControlsTest, ADisabledSwitchIsDrawnOffAndIgnoresClicks) {
  PetSwitch control;
  control.resize(control.sizeHint());
  control.setValue(true);
  control.setEnabled(false);
  QSignalSpy requested(&control, &PetSwitch::toggleRequested);
  testing::click(&control);
  EXPECT_EQ(requested.size(), 0);
  // A disabled switch draws off even though its value stays true.
  EXPECT_FALSE(thumbOnTheRight(control));
  EXPECT_TRUE(control.value()) << "its value stays for when it is enabled again";
}

TEST_F(ControlsTest, APictureFitsItsHeightOrShowsItsStandInIcon) {
  testing::useBuildAssetFolder();
  // The picture comes out 120 by 120 at height 120, so this asset is square.
  AssetPicture picture("assets/pet/e_sit.png", 120, Icon::check, 48, Qt::red);
  EXPECT_FALSE(picture.showsFallback());
  EXPECT_EQ(picture.size(), QSize(120, 120));

  // With no file, the size is the icon size, 48 by 48, whatever the height.
  AssetPicture missing("assets/pet/no_such_picture.png", 120, Icon::check, 48, QColor::fromRgba(petColors::accent));
  EXPECT_TRUE(missing.showsFallback());
  EXPECT_EQ(missing.size(), QSize(48, 48));
  const QImage drawn = missing.grab().toImage();
  int accent = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) accent += (drawn.pixel(x, y) & 0xFFFFFF) == (petColors::accent & 0xFFFFFF);
  EXPECT_GT(accent, 20) << "the check is drawn in the colour given";
}

class PullToRefreshTest : public testing::QtAppTest {
 protected:
  PullToRefreshTest() {
    area.resize(300, 400);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    // Thirty rows make the list taller than the 400-high area, so it can scroll away from the top.
    for (int i = 0; i < 30; ++i) rows->addWidget(new QLabel(QString("row %1").arg(i)));
    area.setWidget(list);
    area.setWidgetResizable(true);
    area.show();
  }

  // Presses at the top of the list, drags down by `distance` and lets go.
  void pull(int distance) {
    QWidget* viewport = area.viewport();
    const QPointF from(150, 40);
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The drag moves in four equal steps. A distance of 80 moves to 20, 40, 60 and 80 below the
    // press.
    for (int step = 1; step <= 4; ++step) send(QEvent::MouseMove, from + QPointF(0, distance * step / 4.0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPointF(0, distance), Qt::NoButton);
  }

  QScrollArea area;
  // Virtual time drives the task's delay, so the test advances it by hand.
  VirtualTime time;
};

TEST_F(PullToRefreshTest, APullPastTheTriggerRunsTheTaskOnceWithTheSpinnerUntilItEnds) {
  int runs = 0;
  PullToRefresh refresh(&area, [&]() -> QCoro::Task<void> {
    ++runs;
    co_await time.delay(2s);
  });
  // A pull of 40 stays under the trigger, while the pull of 80 below passes it.
  pull(40);
  EXPECT_EQ(runs, 0) << "a short pull runs nothing";
  EXPECT_FALSE(refresh.spinner()->isVisible());

  pull(80);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(refresh.isRefreshing());
  EXPECT_TRUE(refresh.spinner()->isVisible());
  EXPECT_LE(refresh.spinner()->geometry().top(), PullToRefresh::kSpinnerTop);
  // A second pull during the run starts nothing.
  pull(120);
  EXPECT_EQ(runs, 1) << "a pull while it runs does nothing";
  time.advance(1s);
  EXPECT_TRUE(refresh.spinner()->isVisible());
  // The task's two seconds are now up, so the refresh ends and hides its spinner.
  time.advance(1s);
  EXPECT_FALSE(refresh.isRefreshing());
  EXPECT_FALSE(refresh.spinner()->isVisible());

  pull(80);
  EXPECT_EQ(runs, 2) << "once it ended, the next pull runs it again";
  // This lets the second run finish before the test ends.
  time.advance(2s);
}

TEST_F(PullToRefreshTest, APullBelowTheTopOfTheListRunsNothing) {
  int runs = 0;
  PullToRefresh refresh(&area, [&]() -> QCoro::Task<void> {
    ++runs;
    co_return;
  });
  // Scrolled 200 down, the list is not at its top, so the pull is ignored.
  area.verticalScrollBar()->setValue(200);
  pull(80);
  EXPECT_EQ(runs, 0);
  area.verticalScrollBar()->setValue(0);
  pull(80);
  EXPECT_EQ(runs, 1);
  // A task that returns at once has already ended when the pull returns.
  EXPECT_FALSE(refresh.isRefreshing()) << "a task that ends at once takes the spinner with it";
}

}  // namespace
}  // namespace ostrel::ui
