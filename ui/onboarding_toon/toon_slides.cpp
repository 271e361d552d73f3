/*
 * Maps each onboarding slide step to its localized title, body and quip, builds the two slide
 * fonts, and measures the room the tallest slide needs. measure keeps a one-entry cache keyed on
 * its inputs. On a miss it runs textHeight over each slide's title (at most 2 lines) and body, and
 * textHeight counts every layout it performs.
 */
#include "ui/onboarding_toon/toon_slides.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ui/l10n/app_localizations.h"
#include "ui/onboarding_toon/toon_panel_text.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {

ToonSlideTexts toonSlide(const AppLocalizations& t, OnboardingToonStep step) {
  switch (step) {
    case OnboardingToonStep::slideHub: return {t.v3OnbS2Title(), t.v3OnbS2Body(), t.v3OnbS2Quip()};
    case OnboardingToonStep::slideSplit: return {t.v3OnbS3Title(), t.v3OnbS3Body(), t.v3OnbS3Quip()};
    case OnboardingToonStep::slideWifi: return {t.v3OnbS4Title(), t.v3OnbS4Body(), t.v3OnbS4Quip()};
    // slideVpn and every step that is not a slide get the first slide's texts.
    default: return {t.v3OnbS1Title(), t.v3OnbS1Body(), t.v3OnbS1Quip()};
  }
}

QFont toonSlideTitleFont(const ToonMetrics& m) {
  const double size = m.title();
  QFont font = toonFont(size, QFont::Black);
  // A 28 px title gets −1.12 px between letters.
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.04 * size);
  return font;
}

QFont toonSlideBodyFont(const ToonMetrics& m) { return toonFont(m.slideBody(), QFont::DemiBold); }

double ToonSlideRoom::textHeight(const QString& text, const QFont& font, double px, double lineHeight, double width,
                                 std::optional<int> maxLines, Qt::LayoutDirection direction) {
  // Counted on entry, so every call counts, including one for empty text.
  ++_layouts;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  int lines = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    ++lines;
    // The break comes after the count, so at most maxLines lines: text that wraps to 3 lines with
    // a cap of 2 counts as 2.
    if (maxLines && lines >= *maxLines) break;
  }
  layout.endLayout();
  // Qt draws a label's lines at least the font's own line spacing apart, so
  // the room takes that where it is taller than the style's line height.
  return lines * std::max(lineHeight * px, QFontMetricsF(font).lineSpacing());
}

double ToonSlideRoom::measure(const AppLocalizations& t, const QList<OnboardingToonStep>& slides,
                              const ToonMetrics& m, Qt::LayoutDirection direction) {
  const double width = m.designWidth() - 48;
  // Returns 0 without touching the cache.
  if (slides.isEmpty() || width <= 0) return 0;
  // Two calls give the cached room only when every one of these fields is equal, including locale,
  // slide count, sizes, font family and direction.
  const Inputs inputs{.language = t.localeName(),
                      .slides = slides.size(),
                      .width = width,
                      .title = m.title(),
                      .body = m.slideBody(),
                      .chrome = 66 * m.kk(1.1) + m.slideBottomGap() - 14 * m.k(),
                      .family = QApplication::font().family(),
                      .direction = direction};
  if (_cache && _cache->first == inputs) return _cache->second;
  const QFont title = toonSlideTitleFont(m);
  const QFont body = toonSlideBodyFont(m);
  double tallest = 0;
  for (OnboardingToonStep slide : slides) {
    const ToonSlideTexts texts = toonSlide(t, slide);
    const double height =
        textHeight(toonNoBreakHyphen(texts.title), title, m.title(), kToonSlideTitleLineHeight, width, 2, direction) +
        10 + textHeight(texts.body, body, m.slideBody(), kToonSlideBodyLineHeight, width, std::nullopt, direction);
    tallest = std::max(tallest, height);
  }
  // A tallest height of 150.2 gives 151 + 1 + slideChrome.
  const double room = std::ceil(tallest) + 1 + m.slideChrome();
  _cache = std::pair(inputs, room);
  return room;
}

}  // namespace ostrel::ui
