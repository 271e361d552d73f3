// The picture area at the top of the cartoon onboarding: one of the five
// clips, its poster always and its looping video laid over it once it can be
// shown, a cross-fade to the next clip, and the likely next clips loaded ahead.
// With reduced motion there are no videos at all: posters only, shorter fades.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QSet>
#include <QWidget>
#include <map>
#include <memory>

#include "ui/foundation/time_source.h"
#include "ui/onboarding_toon/toon_clip.h"
#include "ui/onboarding_toon/toon_loop.h"

class QVariantAnimation;

namespace ostrel::ui {

struct ToonClipStageInputs {
  ToonClip clip = ToonClip::shieldUp;
  QList<ToonClip> upcoming;  // to load ahead; may hold the current clip
  bool dark = true;
  bool reducedMotion = false;
  bool active = true;  // the current clip's video should play

  bool operator==(const ToonClipStageInputs&) const = default;
};

inline constexpr int kToonCrossFadeMs = 700;
inline constexpr int kToonCrossFadeReducedMs = 450;
inline constexpr int kToonVideoFadeMs = 150;
inline constexpr int kToonTidyMs = 800;

// One clip's layer, placed at the clip's video frame: the poster (key
// "toon-poster-" + stem) and, while the clip has a loop that has not failed,
// the video above it (key "toon-video-" + stem), shown once the loop is ready.
class ToonClipLayer final : public QWidget {
  Q_OBJECT

 public:
  ToonClipLayer(ToonClip clip, bool shown, QWidget* parent);

  ToonClip clip() const { return _clip; }
  double opacity() const { return _opacity; }
  bool shown() const { return _shown; }
  // The fade towards the shown state; tests set its current time.
  QVariantAnimation* fade() const { return _fade; }

  void setShown(bool shown, int durationMs);
  void setPoster(const QString& asset);
  // Null takes the video away.
  void setLoop(ToonLoop* loop);
  ToonLoop* loop() const { return _loop; }
  const QPixmap& poster() const { return _poster; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ToonClip _clip;
  bool _shown;
  double _opacity;
  QVariantAnimation* _fade;
  QString _posterAsset;
  QPixmap _poster;
  QWidget* _posterView;
  class VideoView;
  VideoView* _videoView = nullptr;
  ToonLoop* _loop = nullptr;
};

class ToonClipStage final : public QWidget {
  Q_OBJECT

 public:
  // `loops` makes the videos' loops (VideoPlayerToonLoop when empty).
  explicit ToonClipStage(ToonClipStageInputs inputs, TimeSource& time = TimeSource::system(),
                         ToonLoopFactory loops = {}, QWidget* parent = nullptr);
  ~ToonClipStage() override;

  const ToonClipStageInputs& inputs() const { return _inputs; }
  void setInputs(ToonClipStageInputs inputs);

  // What the stage holds, for tests and the screen.
  QList<ToonClip> knownClips() const { return _knownClips; }
  QSet<ToonClip> shownClips() const { return _shown; }
  ToonLoop* loopOf(ToonClip clip) const;
  int loopCount() const { return static_cast<int>(_loops.size()); }
  ToonClipLayer* layerOf(ToonClip clip) const { return _layers.value(clip); }
  // The layers bottom to top.
  QList<ToonClipLayer*> layersInOrder() const;
  bool tidyPending() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _update(bool switching, bool keepShown = false);
  void tidy(const QList<ToonClip>& leaving);
  void syncPlayback();
  void rebuild();
  void disposeLoops();
  bool keepsLoop(const QString& videoAsset) const;

  ToonClipStageInputs _inputs;
  TimeSource& _time;
  ToonLoopFactory _makeLoop;

  // The stage's state.
  std::map<QString, std::unique_ptr<ToonLoop>> _loops;  // video asset → its loop
  QList<ToonClip> _knownClips;                          // with a layer, in the order first seen
  QSet<ToonClip> _shown;                                // fully visible layers
  QHash<ToonClip, int> _order;                          // the highest lies on top
  int _counter = 0;
  std::unique_ptr<Timer> _tidyTimer;
  QList<ToonClip> _leaving;  // of the cross-fade the tidy timer ends
  ToonClip _tidyClip = ToonClip::shieldUp;
  bool _applicationActive = true;

  QHash<ToonClip, ToonClipLayer*> _layers;
};

}  // namespace ostrel::ui
