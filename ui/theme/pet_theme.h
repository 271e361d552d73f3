// The application's light theme: one palette and one style sheet that the
// application root applies to everything below it, and the colours the theme
// and the illustrated dialog share. Widgets choose a look by a property:
//
//   setPetRole(button, PetRole::filledButton);   // accent, white text, radius 14
//   setPetRole(frame, PetRole::card);            // white, 1 px line border, radius 16
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace ostrel::ui {

namespace petColors {
inline constexpr QRgb accent = 0xFF19B895;      // buttons, focus, progress, switches
inline constexpr QRgb darkAccent = 0xFF0E8F73;  // outlined buttons
inline constexpr QRgb ink = 0xFF22364A;         // titles, text on surfaces
inline constexpr QRgb secondaryInk = 0xFF3E5A72;  // body text
inline constexpr QRgb muted = 0xFF7B8FA3;       // text buttons, list icons
inline constexpr QRgb faint = 0xFFA8BBC9;       // input hints
inline constexpr QRgb lines = 0xFFE4EDF3;       // borders, dividers
inline constexpr QRgb page = 0xFFF4F9FC;        // page background
inline constexpr QRgb surface = 0xFFFFFFFF;     // cards, dialogs, inputs
inline constexpr QRgb danger = 0xFFD95D43;      // destructive actions (the home status line's red)
}  // namespace petColors

// The looks the style sheet gives, chosen through the property "petRole".
enum class PetRole {
  card,
  filledButton,
  outlinedButton,
  textButton,
  dialog,         // a plain dialog's frame (radius 20)
  dialogTitle,    // 18 px, weight 800, ink
  dialogContent,  // 14.5 px, secondary ink
  appBar,         // page-coloured, ink
  appBarTitle,    // 17 px, weight 800
  dangerFilledButton,    // white on red, radius 14
  dangerOutlinedButton,  // red text and border, radius 14
};
void setPetRole(QWidget* widget, PetRole role);

struct PetTheme {
  QPalette palette;
  QString styleSheet;
  // The platform's default font with "TwemojiFlags" as fallback (flags).
  QFont font;
};
PetTheme petTheme();

// Applies petTheme to `root` and so to every widget below it.
void applyPetTheme(QWidget* root);

// A font size in logical pixels as style-sheet text ("14px", or points at the
// screen's logical dpi for a fraction, since style sheets drop fractional
// pixel sizes).
QString cssFontSize(double px);

// A switch in the theme's look: a white thumb on a track of the accent
// colour at 55 % opacity, on the right when on (mirrored right to left). It
// is controlled: it shows only the value its owner sets, and a click asks for
// the other value (toggleRequested) without changing anything itself, so a
// switch over a remote setting moves only on the answer. A disabled switch is
// drawn off and ignores clicks.
class PetSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PetSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {52, 32}; }

  bool value() const { return isChecked(); }
  void setValue(bool on) { setChecked(on); }

 signals:
  // A click asked for `on`.
  void toggleRequested(bool on);

 protected:
  void nextCheckState() override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostrel::ui
