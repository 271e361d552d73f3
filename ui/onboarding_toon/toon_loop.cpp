/*
 * Wraps the media module's looping video player for one asset. prepare runs once: it resolves the
 * asset path and, if the file and the module exist, asks for a loop whose frame callback stores
 * each image, emits frameChanged and sets ready unless the loop has failed, and whose error
 * callback calls fail. play and pause record the wish in _playWanted, so a play before prepare
 * starts the player once it exists. dispose drops the player and cuts every connection on the
 * ready and failed values.
 */
#include "ui/onboarding_toon/toon_loop.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include "ui/foundation/assets.h"

namespace ostrel::ui {

VideoPlayerToonLoop::VideoPlayerToonLoop(QString videoAsset) : _videoAsset(std::move(videoAsset)) {}

VideoPlayerToonLoop::~VideoPlayerToonLoop() { dispose(); }

void VideoPlayerToonLoop::prepare() {
  // After dispose, or on a second call, prepare does nothing.
  if (_disposed || _prepared) return;
  _prepared = true;  // once, whether the player starts or not
  const QString path = assetPath(_videoAsset);
  const platform::plugins::MediaModule* media = platform::plugins::mediaModule();
  if (path.isEmpty() || !QFileInfo(path).isFile() || media == nullptr) {
    fail();
    return;
  }
  // 1-3: the video, looping, without an audio output (muted); an error the
  // player reports later fails the loop.
  QPointer<VideoPlayerToonLoop> self(this);
  _player = media->makeVideoLoop(
      QUrl::fromLocalFile(path),
      [self](QImage image) {
        if (!self || self->_disposed) return;
        self->_frame = std::move(image);
        emit self->frameChanged();
        // A frame that arrives after a failure stays visible but does not turn ready back on.
        if (!self->_failed.value()) self->_ready.setValue(true);
      },
      [self] {
        if (self) self->fail();
      });
  // 4
  if (_playWanted) _player->play();
}

void VideoPlayerToonLoop::play() {
  _playWanted = true;
  // A failed loop keeps the wish but never starts the player.
  if (_player && !_disposed && !_failed.value()) _player->play();
}

void VideoPlayerToonLoop::pause() {
  _playWanted = false;
  if (_player && !_disposed) _player->pause();
}

void VideoPlayerToonLoop::dispose() {
  if (_disposed) return;
  _disposed = true;
  _player.reset();
  // Released: nobody hears from these values again.
  disconnect(&_ready, nullptr, nullptr, nullptr);
  disconnect(&_failed, nullptr, nullptr, nullptr);
}

void VideoPlayerToonLoop::fail() {
  if (_disposed) return;
  // Ready is cleared first, so no listener sees both values true at once.
  _ready.setValue(false);
  _failed.setValue(true);
}

}  // namespace ostrel::ui
