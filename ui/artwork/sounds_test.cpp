// The pet's two sounds as the build synthesises them: their format, length,
// level and silent ends, and that the audio module loads them.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/plugins/audio/media_backend.h"
#include "ui/foundation/assets.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

// -3 dBFS of a 16-bit sample.
constexpr int kLoudestSample = 23198;

struct Sound {
  const char* name;
  int longestMs;  // the cut-off the pet's sound player applies
};

constexpr Sound kSounds[] = {{"pet/pop.wav", 140}, {"pet/thump.wav", 220}};

struct Wave {
  uint16_t format = 0, channels = 0, bitsPerSample = 0;
  uint32_t sampleRate = 0;
  std::vector<int16_t> samples;
};

// Reads a RIFF file chunk by chunk; answers an empty Wave when it is not one.
Wave ReadWave(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = in.readAll();
  if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE") return {};
  Wave wave;
  for (qsizetype at = 12; at + 8 <= bytes.size();) {
    const QByteArray id = bytes.mid(at, 4);
    const auto size = qFromLittleEndian<uint32_t>(bytes.constData() + at + 4);
    const char* body = bytes.constData() + at + 8;
    if (at + 8 + qsizetype(size) > bytes.size()) return {};
    if (id == "fmt " && size >= 16) {
      wave.format = qFromLittleEndian<uint16_t>(body);
      wave.channels = qFromLittleEndian<uint16_t>(body + 2);
      wave.sampleRate = qFromLittleEndian<uint32_t>(body + 4);
      wave.bitsPerSample = qFromLittleEndian<uint16_t>(body + 14);
    } else if (id == "data") {
      for (uint32_t i = 0; i + 1 < size; i += 2) wave.samples.push_back(qFromLittleEndian<int16_t>(body + i));
    }
    at += 8 + size + (size & 1);
  }
  return wave;
}

class SoundsTest : public testing::QtAppTest {
 protected:
  static void SetUpTestSuite() {
    // The runner's multimedia back-end, shared with the cartoon clips.
    platform::plugins::PreferFfmpegMediaBackend();
    QtAppTest::SetUpTestSuite();
  }
  void SetUp() override { testing::useBuildAssetFolder(); }
};

TEST_F(SoundsTest, ShortQuietMonoPcmWithSilentEnds) {
  for (const Sound& sound : kSounds) {
    SCOPED_TRACE(sound.name);
    const QString file = assetPath(QString::fromLatin1(sound.name));
    ASSERT_EQ(file, assetFolder() + '/' + sound.name);
    const Wave wave = ReadWave(file);
    EXPECT_EQ(wave.format, 1);  // PCM
    EXPECT_EQ(wave.channels, 1);
    EXPECT_EQ(wave.bitsPerSample, 16);
    EXPECT_EQ(wave.sampleRate, 44100u);
    ASSERT_GT(wave.samples.size(), 441u);
    EXPECT_LE(wave.samples.size() * 1000, size_t(sound.longestMs) * 44100);
    EXPECT_EQ(wave.samples.front(), 0);
    EXPECT_EQ(wave.samples.back(), 0);
    int loudest = 0;
    for (int16_t sample : wave.samples) loudest = std::max(loudest, std::abs(int(sample)));
    EXPECT_LE(loudest, kLoudestSample);
    EXPECT_GT(loudest, kLoudestSample / 4);  // audible, not a silent file
  }
}

// The audio module decodes the files without any audio device.
TEST_F(SoundsTest, SoundEffectLoadsEachToReady) {
  for (const Sound& sound : kSounds) {
    SCOPED_TRACE(sound.name);
    QSoundEffect effect;
    effect.setSource(QUrl::fromLocalFile(assetPath(QString::fromLatin1(sound.name))));
    QElapsedTimer clock;
    clock.start();
    while (effect.status() != QSoundEffect::Ready && effect.status() != QSoundEffect::Error &&
           clock.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(effect.status(), QSoundEffect::Ready);
  }
}

}  // namespace
}  // namespace ostrel::ui
