// The cartoon style: the look of the cartoon onboarding and of the sign-in
// screen when that onboarding hosts it. A palette with a light and a dark
// variant, layout measures that scale with the screen's width and the user's
// text size, and a theme for the stock controls under a cartoon view.
//
//   const ToonPalette palette = ToonPalette::of(this);
//   const ToonMetrics m = ToonMetrics::of(this, size());
//   applyToonTheme(root, palette);
#pragma once

#include <QColor>
#include <QLabel>
#include <QMarginsF>
#include <QPalette>
#include <QSizeF>
#include <QString>
#include <cstddef>

class QWidget;

namespace ostrel::ui {

class ToonPalette {
 public:
  constexpr ToonPalette() = default;
  explicit constexpr ToonPalette(bool dark) : _dark(dark) {}

  // Dark when the platform's brightness is dark (the system's setting, not
  // the application's own theme).
  static ToonPalette of(const QWidget* context);

  bool dark() const { return _dark; }
  bool operator==(const ToonPalette&) const = default;

  // The colours with a role; every other colour is chosen from dark() at the
  // place that uses it.
  QColor accent() const { return QColor::fromRgba(0xFF3FD1C4); }
  QColor ink() const { return QColor::fromRgba(0xFF1C2237); }
  QColor primary() const { return QColor::fromRgba(_dark ? 0xFF3FD1C4 : 0xFF0F6E67); }
  QColor onPrimary() const { return QColor::fromRgba(_dark ? 0xFF1C2237 : 0xFFFFFFFF); }
  QColor page() const { return QColor::fromRgba(_dark ? 0xFF141A2E : 0xFFFFF7EC); }
  QColor surface() const { return QColor::fromRgba(_dark ? 0xFF161B30 : 0xFFFFFAF3); }
  QColor strong() const { return QColor::fromRgba(_dark ? 0xFFFFFFFF : 0xFF14181F); }
  QColor body() const { return QColor::fromRgba(_dark ? 0xFFD5DAEC : 0xFF2F3542); }
  QColor muted() const { return QColor::fromRgba(_dark ? 0xFFAAB1CA : 0xFF555C70); }
  QColor error() const { return QColor::fromRgba(_dark ? 0xFFF07A60 : 0xFFB33E27); }

 private:
  bool _dark = false;
};

std::size_t qHash(const ToonPalette& palette, std::size_t seed = 0);

// The system bars' insets of the view that holds `context`: the property
// "toonViewPadding" (a QMarginsF) of the nearest ancestor that sets one, else
// none (a desktop window has no system bars over it).
QMarginsF toonViewPadding(const QWidget* context);

// The measures of one screen layout. Immutable; rebuilt on every layout.
class ToonMetrics {
 public:
  // `textScale` is the size to which the user's text scaling brings a
  // 1-point font.
  ToonMetrics(QSizeF screen, QMarginsF viewPadding = {}, double textScale = 1.0, double slideRoom = 0);

  // The screen `size` of the view holding `context`, its view padding and
  // the platform's text scale; slide room 0.
  static ToonMetrics of(const QWidget* context, QSizeF size);
  ToonMetrics withSlideRoom(double room) const;

  // The screen width, but at most 560 once the shortest side is 600 or more.
  double designWidth() const { return _w; }
  QSizeF size() const { return _size; }
  QMarginsF viewPadding() const { return _padding; }
  double textScale() const { return _t; }
  double slideRoom() const { return _slideRoom; }

  double k() const;
  // k capped at `limit`.
  double kk(double limit) const;
  double buttonHeight() const;
  double panelButton() const;
  double button() const;
  double legal() const;
  double small() const;
  double ghost() const;
  double panelBody() const;
  double panelTitle(double base) const;
  double slideBody() const;
  double title() const;
  double bubble() const;
  double slideNextHeight() const;
  double slideLift() const;
  double slideBottomGap() const;
  double slideChrome() const;
  double clipHeight() const;
  QSizeF clipSize() const { return {_w, clipHeight()}; }

 private:
  double _w;
  QSizeF _size;
  QMarginsF _padding;
  double _t;
  double _slideRoom;
};

// The style's theme for the stock controls: one palette and one style sheet.
// Widgets pick a look through the property "toonRole": "filled", "outlined",
// "text" (buttons), "sheet" and "dialog" (surfaces), "dialogTitle",
// "dialogContent" (labels).
struct ToonTheme {
  QPalette palette;
  QString styleSheet;
};
ToonTheme toonThemeData(ToonPalette palette);

// Applies the theme to `root` and so to every widget below it.
void applyToonTheme(QWidget* root, ToonPalette palette);

// A title label that screen readers read as a heading with its text; plain
// text, transparent.
class ToonHeading final : public QLabel {
  Q_OBJECT

 public:
  explicit ToonHeading(QWidget* parent = nullptr);
};

}  // namespace ostrel::ui
