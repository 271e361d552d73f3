/*
 * Tests how the stack observer makes the shell state rebuild, counting its `rebuilt` signal:
 * pushes, pops and removals that change the routes above the first one rebuild it, and
 * replacements do not. While a frame is building, the rebuild waits for the frame's end, and it is
 * dropped once the shell is disposed.
 */
#include "ui/ui_v3/shell.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using testing::FakeFrames;

class ShellTest : public testing::QtAppTest {};

TEST_F(ShellTest, TellsTheShellWhenTheRoutesAboveTheFirstChange) {
  FakeFrames frames;
  UiV3ShellState shell(&frames);
  int rebuilds = 0;
  QObject::connect(&shell, &UiV3ShellState::rebuilt, [&] { ++rebuilds; });
  _StackObserver observer(&shell);

  observer.didPush();  // the first route
  EXPECT_EQ(rebuilds, 0);
  observer.didPush();
  observer.didPush();
  // The depth goes 1, 2, 3, and each of the last two pushes adds a route above the first, so there
  // are two rebuilds.
  EXPECT_EQ(rebuilds, 2);
  observer.didReplace();
  EXPECT_EQ(rebuilds, 2);
  observer.didPop();
  observer.didRemove();
  // The pop and the removal take the depth from 3 to 1, one rebuild each.
  EXPECT_EQ(rebuilds, 4);
  EXPECT_EQ(observer.depth(), 1);
  observer.didPop();  // down to no route: still none above the first
  EXPECT_EQ(rebuilds, 4);
}

TEST_F(ShellTest, DuringABuildTheShellWaitsForTheFrameEndAndSkipsWhenUnmounted) {
  FakeFrames frames;
  UiV3ShellState shell(&frames);
  int rebuilds = 0;
  QObject::connect(&shell, &UiV3ShellState::rebuilt, [&] { ++rebuilds; });
  _StackObserver observer(&shell);
  observer.didPush();

  frames.building = true;
  observer.didPush();
  EXPECT_EQ(rebuilds, 0);
  frames.endFrame();
  EXPECT_EQ(rebuilds, 1);

  frames.building = true;
  observer.didPop();
  // Disposing before the frame ends drops the rebuild that the pop queued, and the push afterwards
  // triggers none either.
  shell.dispose();
  frames.endFrame();
  observer.didPush();
  EXPECT_EQ(rebuilds, 1);
}

}  // namespace
}  // namespace ostrel::ui
