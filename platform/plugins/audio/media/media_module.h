#pragma once

// Qt Multimedia and the sound server's libraries it pulls in are a dozen
// libraries the start does not need: they live in data/media.so, loaded on
// the first sound or video. Where that module is missing nothing plays: no
// sound effect is made and a video loop fails at once.

#include <QImage>
#include <QUrl>
#include <functional>
#include <memory>

namespace ostrel::platform::plugins {

// One short clip (a sound effect of Qt Multimedia).
class SoundClip {
 public:
  virtual ~SoundClip() = default;
  virtual void setSource(const QUrl& source) = 0;
  virtual void setVolume(float volume) = 0;
  virtual void play() = 0;  // before the clip is loaded, plays once it is
  virtual void stop() = 0;
  virtual bool isPlaying() const = 0;
  virtual bool failed() const = 0;  // the clip could not be decoded
};

// A video played in a loop without end and without sound; each decoded frame
// goes to `onFrame`, a player error or an unreadable video to `onFailure`.
class VideoLoop {
 public:
  virtual ~VideoLoop() = default;
  virtual void play() = 0;
  virtual void pause() = 0;
};

struct MediaModule {
  std::unique_ptr<SoundClip> (*makeSoundClip)();
  std::unique_ptr<VideoLoop> (*makeVideoLoop)(const QUrl& video, std::function<void(QImage)> onFrame,
                                              std::function<void()> onFailure);
  // Waits (a few seconds at most) for the clips still loading, on the
  // application's thread. A process whose end comes while a clip loads hangs
  // there (Qt's sample cache), so the application's quit runs this; a
  // process that ends without quitting its application calls it first.
  void (*settleLoads)();
};

// The entry data/media.so exports.
inline constexpr char kMediaModuleEntry[] = "ostrel_media_module";
using MediaModuleEntry = const MediaModule* (*)();

// data/media.so beside the program, loaded on the first call and kept; null
// when it cannot be loaded (a warning says why, once).
const MediaModule* mediaModule();

}  // namespace ostrel::platform::plugins
