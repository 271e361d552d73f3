// One looping, muted video of a cartoon clip, laid over its poster once it can
// be shown. The stage makes one per video asset through a factory, which tests
// replace with a fake.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/plugins/audio/media/media_module.h"
#include "ui/foundation/observable.h"

namespace ostrel::ui {

class ToonLoop : public QObject {
  Q_OBJECT

 public:
  ~ToonLoop() override = default;

  // True once the video can be shown (its first frame is there).
  ObservableValue<bool>& ready() { return _ready; }
  // True once the video could not be opened or reported an error; for good.
  ObservableValue<bool>& failed() { return _failed; }

  // Starts loading; not awaited: the values above tell how it went.
  virtual void prepare() = 0;
  // Play and pause set what is wanted; the player follows once it can.
  virtual void play() = 0;
  virtual void pause() = 0;
  // Releases the player, once; later calls do nothing.
  virtual void dispose() = 0;

  // The view of the video: its latest frame (null before the first).
  virtual QImage frame() const = 0;

 signals:
  void frameChanged();

 protected:
  ObservableValue<bool> _ready{false};
  ObservableValue<bool> _failed{false};
};

// Makes the loop of a video asset ("assets/onboarding_toon/….mp4").
using ToonLoopFactory = std::function<std::unique_ptr<ToonLoop>(const QString& videoAsset)>;

// The loop over the platform's video player: Qt Multimedia's player (in the
// media module, loaded on the first loop) into a video sink whose frames the
// clip's layer paints (so grabs show them), no audio output, looping without
// end. Without the module the loop fails, and the poster stays.
class VideoPlayerToonLoop final : public ToonLoop {
  Q_OBJECT

 public:
  explicit VideoPlayerToonLoop(QString videoAsset);
  ~VideoPlayerToonLoop() override;

  void prepare() override;
  void play() override;
  void pause() override;
  void dispose() override;
  QImage frame() const override { return _frame; }

  bool disposed() const { return _disposed; }
  bool playWanted() const { return _playWanted; }

 private:
  void fail();

  QString _videoAsset;
  std::unique_ptr<platform::plugins::VideoLoop> _player;
  QImage _frame;
  bool _prepared = false;
  bool _disposed = false;
  bool _playWanted = false;
};

}  // namespace ostrel::ui
