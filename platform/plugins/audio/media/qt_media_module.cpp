// data/media.so: the sound clips and video loops over Qt Multimedia.
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QVideoFrame>
#include <QVideoSink>

#include "platform/plugins/audio/media/media_module.h"

namespace ostrel::platform::plugins {
namespace {

class QtSoundClip final : public SoundClip {
 public:
  void setSource(const QUrl& source) override { effect_.setSource(source); }
  void setVolume(float volume) override { effect_.setVolume(volume); }
  void play() override { effect_.play(); }
  void stop() override { effect_.stop(); }
  bool isPlaying() const override { return effect_.isPlaying(); }
  bool failed() const override { return effect_.status() == QSoundEffect::Error; }

 private:
  QSoundEffect effect_;
};

class QtVideoLoop final : public VideoLoop {
 public:
  QtVideoLoop(const QUrl& video, std::function<void(QImage)> onFrame, std::function<void()> onFailure) {
    // The player is the connections' context: none outlives it.
    QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                     [onFailure](QMediaPlayer::Error error, const QString&) {
                       if (error != QMediaPlayer::NoError) onFailure();
                     });
    QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_,
                     [onFailure](QMediaPlayer::MediaStatus status) {
                       if (status == QMediaPlayer::InvalidMedia) onFailure();
                     });
    QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &player_,
                     [onFrame = std::move(onFrame)](const QVideoFrame& frame) {
                       if (!frame.isValid()) return;
                       QImage image = frame.toImage();
                       if (!image.isNull()) onFrame(std::move(image));
                     });
    player_.setVideoSink(&sink_);
    player_.setLoops(QMediaPlayer::Infinite);
    player_.setSource(video);
  }

  ~QtVideoLoop() override {
    QObject::disconnect(&sink_, nullptr, &player_, nullptr);
    QObject::disconnect(&player_, nullptr, &player_, nullptr);
    player_.stop();
    player_.setVideoSink(nullptr);
  }

  void play() override { player_.play(); }
  void pause() override { player_.pause(); }

 private:
  QVideoSink sink_;  // before the player, so it goes after it
  QMediaPlayer player_;
};

const MediaModule kModule{
    [] () -> std::unique_ptr<SoundClip> { return std::make_unique<QtSoundClip>(); },
    [](const QUrl& video, std::function<void(QImage)> onFrame,
       std::function<void()> onFailure) -> std::unique_ptr<VideoLoop> {
      return std::make_unique<QtVideoLoop>(video, std::move(onFrame), std::move(onFailure));
    }};

}  // namespace
}  // namespace ostrel::platform::plugins

extern "C" __attribute__((visibility("default"))) const ostrel::platform::plugins::MediaModule* ostrel_media_module() {
  return &ostrel::platform::plugins::kModule;
}
