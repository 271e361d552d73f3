// The cartoon onboarding's introduction slides: each slide's title, body and
// the mascot's quip, the slides' text styles, the phase of the text swap, and
// the room the slide texts need below the clip.
#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <optional>

#include "ui/onboarding_toon/onboarding_toon_step.h"
#include "ui/theme/toon_style.h"

namespace ostrel::ui {

class AppLocalizations;

struct ToonSlideTexts {
  QString title, body, quip;
};

// A slide's texts; any other step gets the first slide's.
ToonSlideTexts toonSlide(const AppLocalizations& texts, OnboardingToonStep step);

// Where the slide texts are in a swap: shown, sliding out, waiting to come in.
enum class ToonTextPhase { shown, leaving, entering };

// The slide title: `title` size, weight 900, letter spacing −0.04 × size,
// lines 1.05 × size high. The body: `slideBody`, weight 600, lines 1.3 high.
QFont toonSlideTitleFont(const ToonMetrics& metrics);
QFont toonSlideBodyFont(const ToonMetrics& metrics);
inline constexpr double kToonSlideTitleLineHeight = 1.05;
inline constexpr double kToonSlideBodyLineHeight = 1.3;

// The height the slide texts and controls need below the clip: the tallest
// slide's title (at most 2 lines) + 10 + body at the design width − 48,
// rounded up, + 1 + `slideChrome`. The same inputs give the cached answer
// without laying anything out.
class ToonSlideRoom {
 public:
  double measure(const AppLocalizations& texts, const QList<OnboardingToonStep>& slides, const ToonMetrics& metrics,
                 Qt::LayoutDirection direction);
  // How many texts were laid out so far.
  int layouts() const { return _layouts; }

 private:
  struct Inputs {
    QString language;
    qsizetype slides = 0;
    double width = 0, title = 0, body = 0, chrome = 0;
    QString family;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool operator==(const Inputs&) const = default;
  };
  // The height of `text` laid out in `font` (of `px` pixels) at `width`:
  // its lines × `lineHeight` × px, or × the font's line spacing if taller.
  double textHeight(const QString& text, const QFont& font, double px, double lineHeight, double width,
                    std::optional<int> maxLines, Qt::LayoutDirection direction);

  std::optional<std::pair<Inputs, double>> _cache;
  int _layouts = 0;
};

}  // namespace ostrel::ui
