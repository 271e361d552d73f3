#include "ui/onboarding_toon/toon_loop.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/plugins/audio/media_backend.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/onboarding_toon/toon_clip_stage.h"

namespace ostrel::ui {
namespace {

class VideoPlayerToonLoopTest : public testing::QtAppTest {
 protected:
  static void SetUpTestSuite() {
    // The runner's multimedia back-end.
    platform::plugins::PreferFfmpegMediaBackend();
    // Loaded before the application object, so Qt Multimedia's statics go
    // after it at the test's exit.
    ASSERT_NE(platform::plugins::mediaModule(), nullptr);
    QtAppTest::SetUpTestSuite();
  }
  void SetUp() override { testing::useBuildAssetFolder(); }

  static bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
};

TEST_F(VideoPlayerToonLoopTest, ABuiltClipTurnsReadyAndPlaysItsFrames) {
  VideoPlayerToonLoop loop("assets/onboarding_toon/toon_hub.mp4");
  loop.play();  // wanted before it is prepared: it starts once it can
  loop.prepare();
  ASSERT_TRUE(waitFor([&] { return loop.ready().value() || loop.failed().value(); }));
  EXPECT_TRUE(loop.ready().value());
  EXPECT_FALSE(loop.failed().value());
  EXPECT_EQ(loop.frame().size(), QSize(540, 960));
  int frames = 0;
  QObject::connect(&loop, &ToonLoop::frameChanged, [&] { ++frames; });
  EXPECT_TRUE(waitFor([&] { return frames >= 3; }));

  loop.pause();
  loop.dispose();
  loop.dispose();  // harmless
  EXPECT_TRUE(loop.disposed());
}

TEST_F(VideoPlayerToonLoopTest, AMissingFileFailsAndTheStageKeepsThePoster) {
  VideoPlayerToonLoop loop("assets/onboarding_toon/toon_missing.mp4");
  loop.prepare();
  EXPECT_TRUE(waitFor([&] { return loop.failed().value(); }));
  EXPECT_FALSE(loop.ready().value());
  loop.dispose();

  // A stage whose videos cannot be opened: the poster alone, no video layer.
  ToonClipStageInputs in;
  in.clip = ToonClip::world;
  ToonClipStage stage(in, TimeSource::system(), [](const QString&) {
    return std::make_unique<VideoPlayerToonLoop>("assets/onboarding_toon/toon_missing.mp4");
  });
  stage.resize(390, 300);
  EXPECT_TRUE(waitFor([&] { return !testing::hasKey(&stage, "toon-video-world"); }));
  EXPECT_FALSE(stage.layerOf(ToonClip::world)->poster().isNull());
}

}  // namespace
}  // namespace ostrel::ui
