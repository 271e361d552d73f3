#include "ui/tv/tv_look.h"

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
      return focused ? TvButtonColours{tvColors::lightAccent, tvColors::page} : TvButtonColours{tvColors::accent, white};
    case TvButtonStyle::secondary:
      return focused ? TvButtonColours{white, tvColors::page} : TvButtonColours{tvColors::surface, white};
    case TvButtonStyle::danger:
      return focused ? TvButtonColours{tvColors::danger, white} : TvButtonColours{tvColors::surface, tvColors::danger};
  }
  return {tvColors::surface, white};
}

}  // namespace ostrel::ui
