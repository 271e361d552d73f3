// What the cartoon onboarding's gags layer shows over the clip: the poofs
// that taps on a slide's clip make, and the mascot's speech bubble with what
// it says and where, per step.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "ui/foundation/time_source.h"
#include "ui/onboarding_toon/onboarding_toon_step.h"
#include "ui/onboarding_toon/toon_bubble.h"
#include "ui/onboarding_toon/toon_clip.h"
#include "ui/onboarding_toon/toon_slides.h"
#include "ui/theme/toon_style.h"

namespace ostrel::ui {

class AppLocalizations;

// The clip each step shows.
ToonClip toonClipFor(OnboardingToonStep step);

// ---- poofs ----

// One poof on screen: where the clip was tapped, its picture, and a key of
// its own so that each poof plays its own animation.
struct ToonPoofEntry {
  QPointF localPosition;
  QString image;
  quint64 key = 0;
};

inline constexpr int kToonPoofLifeMs = 1700;

// The poofs of the taps on a slide's clip; each lives 1700 ms.
class ToonPoofList final : public QObject {
  Q_OBJECT

 public:
  // The four pictures a poof picks from.
  static const QStringList& images();
  // `pick`(n) answers a number below n; a fair random pick when empty.
  explicit ToonPoofList(TimeSource& time = TimeSource::system(), std::function<int(int)> pick = {},
                        QObject* parent = nullptr);
  ~ToonPoofList() override;

  // A tap at `position` inside the clip: only on a slide, and neither within
  // 120 × k of the clip's top nor at or below `clipHeight` − 40 × k. Answers
  // whether a poof was added.
  bool tapped(QPointF position, const ToonMetrics& metrics, bool onSlide);
  const QList<ToonPoofEntry>& poofs() const { return _poofs; }
  // The poof's box's top left: the tap − (110 × k, 130 × k).
  static QPointF topLeft(QPointF tap, double k) { return tap - QPointF(110 * k, 130 * k); }

 signals:
  void changed();

 private:
  TimeSource& _time;
  std::function<int(int)> _pick;
  QList<ToonPoofEntry> _poofs;
  std::map<quint64, std::unique_ptr<Timer>> _timers;
  quint64 _next = 1;
};

// ---- the speech bubble ----

// Where each clip's bubble speaks from.
ToonBubbleSpot toonBubbleSpot(ToonClip clip, bool dark);

struct ToonBubbleInputs {
  OnboardingToonStep step = OnboardingToonStep::slideVpn;
  std::optional<OnboardingToonStep> shownSlide{};
  ToonTextPhase phase = ToonTextPhase::shown;
  bool dark = false;
  ToonMetrics metrics{QSizeF(420, 720)};
  // The panel's top edge in the screen's coordinates, +infinity when unknown.
  double panelTop = std::numeric_limits<double>::infinity();
  bool reducedMotion = false;
  Qt::LayoutDirection direction = Qt::LeftToRight;
};

struct ToonBubbleChoice {
  // "toon-bubble-" + the stored form of the step spoken for + "-true"/"-false".
  QString key;
  ToonBubbleParams params;
};

// The bubble of a step, or none: a slide's quip while its texts are shown,
// the protected and e-mail quips on the protected clip, nothing elsewhere.
std::optional<ToonBubbleChoice> toonBubbleFor(const AppLocalizations& texts, const ToonBubbleInputs& inputs);

}  // namespace ostrel::ui
