// The TV look: the colours every TV control and screen draws with, and the
// three button styles. A TV is driven by a remote control's arrows, select
// and back, so every control shows clearly when it has the focus.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace ostrel::ui {

namespace tvColors {
inline constexpr QRgb page = 0xFF0B1020;          // page background, dark text on a lit control
inline constexpr QRgb gradientTop = 0xFF12294A;   // top-left colour of the page gradient
inline constexpr QRgb surface = 0xFF141A2E;       // rows, cards, dialogs, unfocused secondary buttons
inline constexpr QRgb focusedRow = 0xFF1E2744;    // a focused list row
inline constexpr QRgb accent = 0xFF19B895;        // primary button, progress
inline constexpr QRgb lightAccent = 0xFF5EE2D6;   // focused primary button, the ring's glow, focused icons
inline constexpr QRgb danger = 0xFFFF7A66;        // danger buttons, warnings
inline constexpr QRgb secondaryText = 0xFFB4BDCB;
inline constexpr QRgb fieldOutline = 0xFF2A3350;
inline constexpr QRgb snack = 0xFF26314F;
}  // namespace tvColors

enum class TvButtonStyle { primary, secondary, danger };

// "TvButtonStyle." and the value's name.
QString toString(TvButtonStyle style);

// A button's background and content colours for a style, focused or not.
struct TvButtonColours {
  QRgb background;
  QRgb content;
};
TvButtonColours tvButtonColours(TvButtonStyle style, bool focused);

// A wrapping label named `name` with `text` as written (never markup), at `px`
// pixels, `weight` and `colour`, over a transparent background.
QLabel* tvText(QWidget* parent, const char* name, const QString& text, int px, QFont::Weight weight, QRgb colour);

}  // namespace ostrel::ui
