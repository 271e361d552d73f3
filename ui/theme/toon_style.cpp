/*
 * Turns a light or dark ToonPalette into a QPalette and a style sheet, installs both on a root
 * widget, and derives sizes from the screen, text scale, view padding and room left for a slide.
 * toonThemeData fills the sheet's %name% placeholders with ARGB colours, some faded by alpha, and
 * applyToonTheme applies the result. ToonMetrics scales against a 440 px reference width, capped
 * at 560 on large screens. Headings get an accessible Heading role whose name is their text.
 */
#include "ui/theme/toon_style.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHashFunctions>
#include <QLabel>
#include <QWidget>
#include <algorithm>

#include "ui/foundation/platform_look.h"

namespace ostrel::ui {

// The widget is ignored: the palette follows only PlatformLook's global brightness.
ToonPalette ToonPalette::of(const QWidget*) {
  return ToonPalette(PlatformLook::brightness().value() == PlatformBrightness::dark);
}

// Only the dark flag is hashed, so any two palettes of the same brightness hash alike.
std::size_t qHash(const ToonPalette& palette, std::size_t seed) { return ::qHash(palette.dark(), seed); }

QMarginsF toonViewPadding(const QWidget* context) {
  // Walks from `context` up through its parents and uses the first toonViewPadding property that
  // converts to QMarginsF. A null context, or no such property, yields zero margins.
  for (const QWidget* w = context; w != nullptr; w = w->parentWidget()) {
    const QVariant padding = w->property("toonViewPadding");
    if (padding.canConvert<QMarginsF>() && padding.isValid()) return padding.value<QMarginsF>();
  }
  return {};
}

ToonMetrics::ToonMetrics(QSizeF screen, QMarginsF viewPadding, double textScale, double slideRoom)
    : _size(screen), _padding(viewPadding), _t(textScale), _slideRoom(slideRoom) {
  const double shortest = std::min(screen.width(), screen.height());
  // When the shorter side is at least 600, the width is capped at 560. For example, an 800 × 1200
  // screen gives 560, while a 420 × 720 screen keeps 420.
  _w = shortest >= 600 ? std::min(screen.width(), 560.0) : screen.width();
}

ToonMetrics ToonMetrics::of(const QWidget* context, QSizeF size) {
  return ToonMetrics(size, toonViewPadding(context), PlatformLook::textScale().value());
}

ToonMetrics ToonMetrics::withSlideRoom(double room) const { return ToonMetrics(_size, _padding, _t, room); }

// A zero width counts as 1, so k stays positive. kk(limit) caps k, letting sizes shrink on narrow
// screens but grow only up to the limit.
double ToonMetrics::k() const { return (_w > 0 ? _w : 1.0) / 440.0; }
double ToonMetrics::kk(double limit) const { return std::min(k(), limit); }
double ToonMetrics::buttonHeight() const { return kk(1.1) * 64; }
// Font sizes follow the text scale, but each has a fixed upper bound. Some are also scaled by kk.
double ToonMetrics::panelButton() const { return std::min(kk(1.1) * 20 * _t, 28.0); }
double ToonMetrics::button() const { return std::min(kk(1.1) * 21 * _t, 28.0); }
double ToonMetrics::legal() const { return std::min(_t * 13, 21.0); }
double ToonMetrics::small() const { return std::min(_t * 14, 22.0); }
double ToonMetrics::ghost() const { return std::min(_t * 17, 26.0); }
double ToonMetrics::panelBody() const { return std::min(_t * 18, 28.0) * kk(1.1); }
double ToonMetrics::panelTitle(double base) const { return std::min(base * _t, 46.0) * kk(1.1); }
double ToonMetrics::slideBody() const { return std::min(_t * 19, 30.0) * kk(1.15); }
double ToonMetrics::title() const { return std::min(_t * 44, 50.0) * kk(1.15); }
// The bubble's width factor is kept between 0.9 and 1.1 in both directions.
double ToonMetrics::bubble() const { return std::min(_t * 16, 24.0) * std::clamp(k(), 0.9, 1.1); }
double ToonMetrics::slideNextHeight() const { return kk(1.1) * 66; }
double ToonMetrics::slideLift() const { return k() * 14; }
// At least 12 px of bottom padding is counted, plus 20.
double ToonMetrics::slideBottomGap() const { return std::max(_padding.bottom(), 12.0) + 20; }
double ToonMetrics::slideChrome() const { return slideNextHeight() + slideBottomGap() - slideLift(); }

double ToonMetrics::clipHeight() const {
  const double h = _size.height();
  if (_t > 1.35) return 0.4 * h;
  if (_slideRoom <= 0) return 0.628 * h;
  return std::clamp(h - _slideRoom, 0.4 * h, 0.628 * h);
}

namespace {

QString argb(const QColor& colour) { return colour.name(QColor::HexArgb); }

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

// Placeholders of the style sheet: %name% becomes the colour or size.
const char kToonStyleSheet[] = R"(
QPushButton[toonRole="filled"] { background: %accent%; color: %ink%; font-size: 16px; font-weight: 800;
  border: none; border-radius: 18px; padding: 0px 20px; min-height: 40px; }
QPushButton[toonRole="filled"]:disabled { background: %accentDisabled%; color: %inkDisabled%; }
QPushButton[toonRole="outlined"] { background: transparent; color: %strong%; font-size: 15px; font-weight: 700;
  border: 1px solid %outline%; border-radius: 18px; padding: 0px 20px; min-height: 40px; }
QPushButton[toonRole="text"] { background: transparent; color: %body%; font-size: 15px; font-weight: 700;
  border: none; padding: 0px 12px; min-height: 40px; }
QWidget[toonRole="sheet"], QFrame[toonRole="dialog"] { background: %surface%; border: none; border-radius: 20px; }
QLabel[toonRole="dialogTitle"] { color: %strong%; font-size: 19px; font-weight: 800; }
QLabel[toonRole="dialogContent"] { color: %body%; font-size: 15px; }
QLineEdit { background: transparent; color: %strong%; border: none; border-bottom: 1px solid %outline%;
  border-top-left-radius: 4px; border-top-right-radius: 4px; padding: 8px 0px; selection-background-color: %accent%; }
QLineEdit:focus { border-bottom: 2px solid %accent%; }
QWidget#snackBar { background: %strong%; border-radius: 12px; }
QLabel#snackBar-text { background: transparent; color: %page%; font-size: 14px; }
QProgressBar { border: none; background: %outline%; border-radius: 2px; max-height: 4px; text-align: center; }
QProgressBar::chunk { background: %accent%; border-radius: 2px; }
QScrollArea { background: transparent; border: none; }
)";

}  // namespace

ToonTheme toonThemeData(ToonPalette palette) {
  ToonTheme theme;
  QPalette& p = theme.palette;
  p.setColor(QPalette::Window, palette.page());
  p.setColor(QPalette::WindowText, palette.strong());
  p.setColor(QPalette::Base, palette.surface());
  p.setColor(QPalette::AlternateBase, palette.page());
  p.setColor(QPalette::Text, palette.strong());
  p.setColor(QPalette::Button, palette.accent());
  p.setColor(QPalette::ButtonText, palette.ink());
  p.setColor(QPalette::BrightText, palette.onPrimary());
  p.setColor(QPalette::Highlight, palette.primary());
  p.setColor(QPalette::HighlightedText, palette.onPrimary());
  p.setColor(QPalette::Link, palette.primary());
  p.setColor(QPalette::PlaceholderText, palette.muted());
  p.setColor(QPalette::Mid, palette.muted());
  p.setColor(QPalette::ToolTipBase, palette.surface());
  p.setColor(QPalette::ToolTipText, palette.body());

  QString sheet = QString::fromLatin1(kToonStyleSheet);
  const std::pair<const char*, QColor> colours[] = {
      {"%accentDisabled%", withAlpha(palette.accent(), 0.45)},
      {"%inkDisabled%", withAlpha(palette.ink(), 0.60)},
      {"%outline%", withAlpha(palette.muted(), 0.60)},
      {"%accent%", palette.accent()},
      {"%ink%", palette.ink()},
      {"%strong%", palette.strong()},
      {"%body%", palette.body()},
      {"%surface%", palette.surface()},
      {"%page%", palette.page()},
  };
  // QString::replace swaps every occurrence of each placeholder. The faded entries carry their
  // alpha in the ARGB text.
  for (const auto& [name, colour] : colours) sheet.replace(QLatin1String(name), argb(colour));
  theme.styleSheet = sheet;
  return theme;
}

namespace {

// A heading reads as its text.
class AccessibleHeading final : public QAccessibleWidget {
 public:
  explicit AccessibleHeading(QWidget* label) : QAccessibleWidget(label, QAccessible::Heading) {}
  QString text(QAccessible::Text kind) const override {
    // An explicit accessible name wins; otherwise the name is the label's shown text. The cast
    // relies on the factory building this only for ToonHeading, which is a QLabel.
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return static_cast<const QLabel*>(widget())->text();
    }
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* accessibleHeading(const QString& className, QObject* object) {
  // Any other class or non-widget gets nullptr, so Qt falls back to its other factories and
  // default interfaces.
  if (className != QLatin1String("ostrel::ui::ToonHeading") || !object->isWidgetType()) return nullptr;
  return new AccessibleHeading(static_cast<QWidget*>(object));
}

}  // namespace

ToonHeading::ToonHeading(QWidget* parent) : QLabel(parent) {
  // The static's initialiser runs once per process, on the first heading built, so the factory is
  // installed only once.
  static const bool installed = [] {
    QAccessible::installFactory(accessibleHeading);
    return true;
  }();
  (void)installed;
  // Plain text keeps the label from reading its text as rich text, so the accessible name matches
  // what is drawn.
  setTextFormat(Qt::PlainText);
}

void applyToonTheme(QWidget* root, ToonPalette palette) {
  const ToonTheme theme = toonThemeData(palette);
  root->setPalette(theme.palette);
  // Filling the background paints the Window colour, which is the page colour. The style sheet set
  // on the root reaches all of its descendants.
  root->setAutoFillBackground(true);
  root->setStyleSheet(theme.styleSheet);
}

}  // namespace ostrel::ui
