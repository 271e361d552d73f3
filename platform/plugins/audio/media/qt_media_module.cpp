// data/media.so: the sound clips and video loops over Qt Multimedia.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>
#include <memory>
#include <set>

#include "platform/plugins/audio/media/media_module.h"

namespace ostrel::platform::plugins {
namespace {

// Qt's sample cache, when the process ends, waits for its loading thread
// while holding the lock that a load in progress still needs: a process that
// ends while a clip loads never ends, and so does one whose clip went while
// it loaded (the load goes on). So a clip that goes while loading is kept
// until its load ends, and the application's quit first waits (a while at
// most) for the loads still going.
constexpr int kLongestLoadWaitMs = 3000;

// Every effect made and not yet deleted, on the application's thread.
std::set<const QSoundEffect*>& effects() {
  static std::set<const QSoundEffect*> made;
  return made;
}

bool anyLoading() {
  for (const QSoundEffect* effect : effects()) {
    if (effect->status() == QSoundEffect::Loading) return true;
  }
  return false;
}

void settleLoads() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) return;
  const QDeadlineTimer deadline(kLongestLoadWaitMs);
  // An ended load reaches its effect as a queued call.
  while (anyLoading() && !deadline.hasExpired()) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (anyLoading()) QThread::msleep(2);
  }
}

void settleLoadsOnQuit() {
  static const bool connected = [] {
    if (auto* app = QCoreApplication::instance()) QObject::connect(app, &QCoreApplication::aboutToQuit, settleLoads);
    return true;
  }();
  (void)connected;
}

class QtSoundClip final : public SoundClip {
 public:
  QtSoundClip() : effect_(std::make_unique<QSoundEffect>()) { effects().insert(effect_.get()); }
  ~QtSoundClip() override {
    effect_->stop();
    if (effect_->status() != QSoundEffect::Loading) {
      effects().erase(effect_.get());
      return;
    }
    // Deleted once its load ends, from the event loop: the status signal
    // comes from within the effect.
    QSoundEffect* loading = effect_.release();
    QObject::connect(loading, &QSoundEffect::statusChanged, loading, [loading] {
      if (loading->status() == QSoundEffect::Loading) return;
      effects().erase(loading);
      loading->deleteLater();
    });
  }

  void setSource(const QUrl& source) override {
    effect_->setSource(source);
    settleLoadsOnQuit();
  }
  void setVolume(float volume) override { effect_->setVolume(volume); }
  void play() override { effect_->play(); }
  void stop() override { effect_->stop(); }
  bool isPlaying() const override { return effect_->isPlaying(); }
  bool failed() const override { return effect_->status() == QSoundEffect::Error; }

 private:
  std::unique_ptr<QSoundEffect> effect_;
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
    },
    settleLoads};

}  // namespace
}  // namespace ostrel::platform::plugins

extern "C" __attribute__((visibility("default"))) const ostrel::platform::plugins::MediaModule* ostrel_media_module() {
  return &ostrel::platform::plugins::kModule;
}
