// The cartoon clips as the build makes them: each video opens in the player
// of the runner's multimedia back-end, runs 4 s at 540 × 960, and its first
// frame is its poster scaled.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include "platform/plugins/audio/media_backend.h"
#include "ui/foundation/assets.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

constexpr const char* kClips[] = {"toon_shield_up", "toon_shield_up_light", "toon_hub",
                                  "toon_world",     "toon_world_light",     "toon_level_wifi",
                                  "toon_level_wifi_light", "toon_protected", "toon_protected_light"};

class ClipsTest : public testing::QtAppTest {
 protected:
  static void SetUpTestSuite() {
    platform::plugins::PreferFfmpegMediaBackend();
    QtAppTest::SetUpTestSuite();
  }
  void SetUp() override { testing::useBuildAssetFolder(); }
};

// Mean difference per channel of two pictures of one size, 0 … 255.
double difference(const QImage& a, const QImage& b) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < a.height(); y += 8) {
    for (int x = 0; x < a.width(); x += 8) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      n += 3;
    }
  }
  return sum / n;
}

TEST_F(ClipsTest, EachVideoOpensAndStartsOnItsPoster) {
  for (const char* clip : kClips) {
    SCOPED_TRACE(clip);
    const QString name = QString("assets/onboarding_toon/%1").arg(clip);
    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    QImage first;
    // The sink signals from the player's rendering thread: the frame is taken
    // on this thread, where the loop below reads it.
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame& frame) {
      if (first.isNull() && frame.isValid()) first = frame.toImage();
    });
    player.setSource(QUrl::fromLocalFile(assetPath(name + ".mp4")));
    player.play();
    QElapsedTimer clock;
    clock.start();
    while (first.isNull() && player.error() == QMediaPlayer::NoError && clock.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(player.error(), QMediaPlayer::NoError) << player.errorString().toStdString();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(540, 960));
    EXPECT_NEAR(player.duration(), 4000, 100);

    const QImage poster = QImage(assetPath(name + ".jpg"))
                              .scaled(540, 960, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(poster.isNull());
    EXPECT_LT(difference(first.convertToFormat(QImage::Format_RGB32), poster), 6.0);
    player.stop();
  }
}

}  // namespace
}  // namespace ostrel::ui
