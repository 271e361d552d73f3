/*
 * Maps TV button styles to names and to background and content colours, and makes the styled text
 * labels used across TV screens.
 */
#include "ui/tv/tv_look.h"

#include <QLabel>

namespace ostrel::ui {

QString toString(TvButtonStyle style) {
  switch (style) {
    case TvButtonStyle::primary: return QStringLiteral("TvButtonStyle.primary");
    case TvButtonStyle::secondary: return QStringLiteral("TvButtonStyle.secondary");
    case TvButtonStyle::danger: return QStringLiteral("TvButtonStyle.danger");
  }
  return {};
}

TvButtonColours tvButtonColours(TvButtonStyle style, bool focused) {
  constexpr QRgb white = 0xFFFFFFFF;
  switch (style) {
    case TvButtonStyle::primary:
      // Focused primary and secondary buttons invert to dark page-coloured content on a light
      // background.
      return focused ? TvButtonColours{tvColors::lightAccent, tvColors::page} : TvButtonColours{tvColors::accent, white};
    case TvButtonStyle::secondary:
      return focused ? TvButtonColours{white, tvColors::page} : TvButtonColours{tvColors::surface, white};
    case TvButtonStyle::danger:
      // Danger draws red text on the surface when unfocused and white text on red when focused.
      return focused ? TvButtonColours{tvColors::danger, white} : TvButtonColours{tvColors::surface, tvColors::danger};
  }
  // Reached only with a value outside the enum, and it falls back to the unfocused secondary
  // colours.
  return {tvColors::surface, white};
}

QLabel* tvText(QWidget* parent, const char* name, const QString& text, int px, QFont::Weight weight, QRgb colour) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  // Plain text shows markup-like characters in translations exactly as written.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPixelSize(px);
  font.setWeight(weight);
  label->setFont(font);
  // The colour goes through a style sheet, and name() keeps only the RGB part, dropping alpha.
  label->setStyleSheet(QStringLiteral("background:transparent;color:%1;").arg(QColor::fromRgba(colour).name()));
  return label;
}

}  // namespace ostrel::ui
