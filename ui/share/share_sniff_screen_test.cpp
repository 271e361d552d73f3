/*
 * Tests the share presenter with a fake that acts as both the navigator presence and the frame
 * scheduler, so each test decides when the navigator exists and ends frames by hand. The
 * presenter's state is process-wide, so each test resets it and clears the pending content before
 * attaching the fake, then resets it again at the end.
 */
#include "ui/share/share_sniff_screen.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/share/share_target.h"

namespace ostrel::ui {
namespace {

class FakeNavigator : public NavigatorPresence, public testing::FakeFrames {
 public:
  // What hasCurrentState reports; the callbacks and framesAsked counters come from FakeFrames.
  bool exists = false;
  bool hasCurrentState() const override { return exists; }
};

class ShareSniffPresenterTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    ShareSniffPresenter::_reset();
    ShareTarget::_pending().setValue(std::nullopt);
    ShareSniffPresenter::attach(&navigator, &navigator);
  }
  void TearDown() override { ShareSniffPresenter::_reset(); }

  FakeNavigator navigator;
};

TEST_F(ShareSniffPresenterTest, ContentPendingBeforeTheNavigatorIsTakenOnTheFirstFrameAfterIt) {
  ShareTarget::_pending().setValue(SharedContent{"hello", {}});
  ShareSniffPresenter::start();
  // Content was already pending at start, so the first check finds no navigator and asks for one
  // frame.
  ASSERT_EQ(navigator.callbacks.size(), 1u);
  EXPECT_EQ(navigator.framesAsked, 1);

  // Two frames without a navigator leave the content pending; the third frame finds it, takes the
  // content and asks for no more frames.
  navigator.endFrame();
  navigator.endFrame();
  EXPECT_TRUE(ShareTarget::_pending().value().has_value());

  navigator.exists = true;
  navigator.endFrame();
  EXPECT_FALSE(ShareTarget::_pending().value().has_value());
  EXPECT_TRUE(navigator.callbacks.empty());
}

TEST_F(ShareSniffPresenterTest, ASecondStartAddsNoListener) {
  ShareSniffPresenter::start();
  ShareSniffPresenter::start();
  EXPECT_TRUE(navigator.callbacks.empty());  // nothing pending, nothing asked

  ShareTarget::_pending().setValue(SharedContent{"x", {}});
  // Exactly one callback: a second listener would have added another.
  EXPECT_EQ(navigator.callbacks.size(), 1u);
}

// Each ended frame runs one retry until the attempt count reaches kMaxAttempts. The content then
// stays pending, and a new value set while the navigator exists is taken at once by the listener.
TEST_F(ShareSniffPresenterTest, GivesUpAfterThreeHundredFramesUntilTheNextChange) {
  ShareSniffPresenter::start();
  ShareTarget::_pending().setValue(SharedContent{"x", {}});
  int frames = 0;
  while (!navigator.callbacks.empty()) {
    navigator.endFrame();
    ++frames;
  }
  EXPECT_EQ(frames, ShareSniffPresenter::kMaxAttempts);
  EXPECT_TRUE(ShareTarget::_pending().value().has_value());

  navigator.exists = true;
  ShareTarget::_pending().setValue(SharedContent{"y", {}});
  EXPECT_FALSE(ShareTarget::_pending().value().has_value());
}

// The first consume returns the content and clears it, so the second returns nothing.
TEST(ShareTargetTest, ConsumeTakesThePendingContentOnce) {
  ShareTarget::_pending().setValue(SharedContent{"a", {"/tmp/f"}});
  EXPECT_EQ(ShareTarget::consume(), (SharedContent{"a", {"/tmp/f"}}));
  EXPECT_EQ(ShareTarget::consume(), std::nullopt);
}

}  // namespace
}  // namespace ostrel::ui
