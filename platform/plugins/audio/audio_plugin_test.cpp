#include "platform/plugins/audio/audio_plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtEndian>
#include <cmath>
#include <cstdlib>

#include "platform/plugins/audio/media/media_module.h"
#include "platform/plugins/audio/media_backend.h"
#include "platform/plugins/audio/wave_header.h"
#include "platform/window/test_application.h"

namespace ostrel::platform::plugins {
namespace {

using engine::PluginResult;

int EmptyEntry(OstrelAppHost*) { return 0; }

void PutLe(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 440 Hz tone of `ms` (60 by default), 16-bit mono PCM at 22 050 Hz;
// `formatTag` 1 is PCM.
QByteArray Tone(quint16 formatTag = 1, quint16 bits = 16, int ms = 60) {
  const int rate = 22050, samples = rate * ms / 1000;
  QByteArray data;
  for (int i = 0; i < samples; ++i) {
    PutLe(data, static_cast<quint16>(static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / rate))), 2);
  }
  QByteArray wav("RIFF");
  PutLe(wav, 36 + data.size(), 4);
  wav.append("WAVEfmt ");
  PutLe(wav, 16, 4);
  PutLe(wav, formatTag, 2);
  PutLe(wav, 1, 2);
  PutLe(wav, rate, 4);
  PutLe(wav, rate * 2, 4);
  PutLe(wav, 2, 2);
  PutLe(wav, bits, 2);
  wav.append("data");
  PutLe(wav, data.size(), 4);
  return wav + data;
}

class AudioPluginTest : public ::testing::Test {
 protected:
  // The clips' loads end before the test program may: it ends without
  // quitting its application.
  void TearDown() override {
    controller_.reset();
    if (const MediaModule* module = mediaModule()) module->settleLoads();
  }
  void SetUp() override {
    // The runner's back-end, which the cartoon clips' player shares.
    PreferFfmpegMediaBackend();
    window::TestApplication();
    controller_ = std::make_unique<engine::ViewController>(
        10, 10, engine::Engine::StartWithEntrypoint(engine::Project::InFolder("data"), EmptyEntry));
    engine::PluginRegistrar* registrar = controller_->engine()->GetRegistrarForPlugin(kAudioPluginName);
    RegisterAudioPlugin(registrar);
    channel_ = &registrar->Channel();
  }

  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(path).toString();
  }
  PluginResult Call(const char* method, const QVariantMap& arguments) { return channel_->Invoke(method, arguments); }
  static QVariantMap PoolOf(const QString& source, QVariant least = 1, QVariant most = 1,
                            QVariant mode = "lowLatency") {
    return {{"source", source}, {"playerMode", mode}, {"minPlayers", least}, {"maxPlayers", most}};
  }

  QTemporaryDir dir_;
  std::unique_ptr<engine::ViewController> controller_;
  engine::PluginChannel* channel_ = nullptr;
};

// No audio device here: the players load and play silently.
TEST_F(AudioPluginTest, PoolPlaysStopsAndIsDisposed) {
  const PluginResult pool = Call("createPool", PoolOf(Write("tone.wav", Tone())));
  ASSERT_TRUE(pool.ok) << pool.errorMessage.toStdString();
  const PluginResult first = Call("start", {{"poolId", pool.value}, {"volume", 0.5}});
  ASSERT_TRUE(first.ok) << first.errorMessage.toStdString();
  window::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(50));
  // One player: a second start cuts the first playback off and takes its player.
  const PluginResult second = Call("start", {{"poolId", pool.value}, {"volume", 1}});
  ASSERT_TRUE(second.ok);
  EXPECT_NE(second.value.toLongLong(), first.value.toLongLong());
  EXPECT_TRUE(Call("stop", {{"playbackId", first.value}}).ok);  // already cut off: fine
  EXPECT_TRUE(Call("stop", {{"playbackId", second.value}}).ok);
  EXPECT_TRUE(Call("stop", {{"playbackId", second.value}}).ok);  // already ended: fine
  EXPECT_TRUE(Call("disposePool", {{"poolId", pool.value}}).ok);
  EXPECT_EQ(Call("start", {{"poolId", pool.value}, {"volume", 0.5}}).errorCode, "bad_arguments");
  EXPECT_TRUE(Call("stop", {{"playbackId", second.value}}).ok);  // its pool is gone: still fine
}

TEST_F(AudioPluginTest, SourcesThatCannotBeLoaded) {
  const struct {
    const char* what;
    QString source;
  } cases[] = {
      {"missing file", QUrl::fromLocalFile(dir_.filePath("none.wav")).toString()},
      {"not a WAV", Write("text.wav", "hello, this is not a sound")},
      {"compressed samples", Write("adpcm.wav", Tone(2))},
      {"odd sample size", Write("bits.wav", Tone(1, 12))},
      {"no data chunk", Write("cut.wav", Tone().left(36))},
      {"not a local file", "https://example.invalid/pop.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PluginResult result = Call("createPool", PoolOf(c.source));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorCode, "load_failed");
  }
}

TEST_F(AudioPluginTest, ArgumentsOfTheWrongShape) {
  const QString tone = Write("tone.wav", Tone());
  const PluginResult pool = Call("createPool", PoolOf(tone, 0, 2));
  ASSERT_TRUE(pool.ok);
  const struct {
    const char* method;
    QVariantMap arguments;
  } cases[] = {
      {"createPool", {}},
      {"createPool", PoolOf(tone, 1, 1, "mediaPlayer")},
      {"createPool", PoolOf(tone, 2, 1)},
      {"createPool", PoolOf(tone, 0, 0)},
      {"createPool", PoolOf(tone, 1, "1")},
      {"createPool", PoolOf(tone, 1, 1000)},
      {"start", {{"poolId", 999}, {"volume", 0.5}}},
      {"start", {{"poolId", pool.value.toString()}, {"volume", 0.5}}},
      {"start", {{"poolId", pool.value}, {"volume", 1.5}}},
      {"start", {{"poolId", pool.value}, {"volume", "loud"}}},
      {"stop", {{"playbackId", 999}}},
      {"stop", {{"playbackId", 0}}},
      {"disposePool", {{"poolId", 999}}},
      {"disposePool", {{"poolId", 1.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(Call(c.method, c.arguments).errorCode, "bad_arguments");
  }
  // A pool that may grow to two players plays two clips at once.
  const PluginResult a = Call("start", {{"poolId", pool.value}, {"volume", 0.2}});
  const PluginResult b = Call("start", {{"poolId", pool.value}, {"volume", 0.2}});
  EXPECT_TRUE(a.ok && b.ok);
}

// Qt's sample cache, at the process's end, waits for its loading thread
// under a lock that a load in progress still needs: with many clips still
// loading, most such ends hung. The process quits its application as the
// program does, then ends. Half the clips stay alive to the end, as a
// plug-in's clips do in a process that never tears its plug-ins down; the
// other half go while they load.
TEST(MediaModuleTest, AProcessThatQuitsWhileClipsLoadEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir dir;
  constexpr int kClips = 100;
  QList<QUrl> sources;
  for (int i = 0; i < kClips; ++i) {
    QFile file(dir.filePath(QStringLiteral("tone%1.wav").arg(i)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Tone(1, 16, 1000));  // long enough that the last loads still run at the end
    sources << QUrl::fromLocalFile(file.fileName());
  }
  for (int round = 0; round < 8; ++round) {
    EXPECT_EXIT(
        {
          ::alarm(30);  // a hang ends the process by the signal instead
          PreferFfmpegMediaBackend();
          window::TestApplication();
          const MediaModule* module = mediaModule();
          if (module == nullptr) std::_Exit(3);
          for (int i = 0; i < kClips; ++i) {
            std::unique_ptr<SoundClip> clip = module->makeSoundClip();
            clip->setSource(sources[i]);
            if (i % 2 == 0) (void)clip.release();
          }
          QTimer::singleShot(0, &window::TestApplication(), &QCoreApplication::quit);
          window::TestApplication().exec();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "round " << round;
  }
}

TEST(WaveHeaderTest, OtherChunksAreSkippedAndAFolderIsRefused) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.wav");
  QFile file(good);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  QByteArray wav = Tone();
  // A chunk of another kind (odd-sized, so padded) before the format chunk.
  wav.insert(12, QByteArray("LIST\x03\x00\x00\x00" "abc\x00", 12));
  quint32 riffSize = qFromLittleEndian<quint32>(wav.constData() + 4) + 12;
  qToLittleEndian(riffSize, wav.data() + 4);
  file.write(wav);
  file.close();
  EXPECT_EQ(WaveHeaderProblem(good), "");
  EXPECT_NE(WaveHeaderProblem(dir.path()), "");
}

}  // namespace
}  // namespace ostrel::platform::plugins
