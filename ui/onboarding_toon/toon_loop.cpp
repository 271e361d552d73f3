#include "ui/onboarding_toon/toon_loop.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include "ui/foundation/assets.h"

namespace ostrel::ui {

VideoPlayerToonLoop::VideoPlayerToonLoop(QString videoAsset) : _videoAsset(std::move(videoAsset)) {}

VideoPlayerToonLoop::~VideoPlayerToonLoop() { dispose(); }

void VideoPlayerToonLoop::prepare() {
  if (_disposed || _player) return;
  // 1: listen to the player; an error it reports later fails the loop.
  _player = std::make_unique<QMediaPlayer>();
  _sink = std::make_unique<QVideoSink>();
  connect(_player.get(), &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error error, const QString&) {
            if (error != QMediaPlayer::NoError) fail();
          });
  connect(_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::InvalidMedia) fail();
  });
  connect(_sink.get(), &QVideoSink::videoFrameChanged, this, &VideoPlayerToonLoop::onFrame);
  // 2-3: the video, looping, without an audio output (muted).
  const QString path = assetPath(_videoAsset);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    fail();
    return;
  }
  _player->setVideoSink(_sink.get());
  _player->setLoops(QMediaPlayer::Infinite);
  _player->setSource(QUrl::fromLocalFile(path));
  _prepared = true;
  // 4
  if (_playWanted) _player->play();
}

void VideoPlayerToonLoop::play() {
  _playWanted = true;
  if (_prepared && !_disposed && !_failed.value()) _player->play();
}

void VideoPlayerToonLoop::pause() {
  _playWanted = false;
  if (_prepared && !_disposed) _player->pause();
}

void VideoPlayerToonLoop::dispose() {
  if (_disposed) return;
  _disposed = true;
  if (_sink) disconnect(_sink.get(), nullptr, this, nullptr);
  if (_player) {
    disconnect(_player.get(), nullptr, this, nullptr);
    _player->stop();
    _player->setVideoSink(nullptr);
  }
  _player.reset();
  _sink.reset();
  // Released: nobody hears from these values again.
  disconnect(&_ready, nullptr, nullptr, nullptr);
  disconnect(&_failed, nullptr, nullptr, nullptr);
}

void VideoPlayerToonLoop::onFrame(const QVideoFrame& frame) {
  if (_disposed || !frame.isValid()) return;
  QImage image = frame.toImage();
  if (image.isNull()) return;
  _frame = std::move(image);
  emit frameChanged();
  if (!_failed.value()) _ready.setValue(true);
}

void VideoPlayerToonLoop::fail() {
  if (_disposed) return;
  _ready.setValue(false);
  _failed.setValue(true);
}

}  // namespace ostrel::ui
