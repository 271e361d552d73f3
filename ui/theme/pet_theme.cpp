/*
 * Builds the application theme: a palette from petColors, a style sheet whose rules match a
 * "petRole" property or object names, and a font that includes the flag font. The sheet's %name%
 * placeholders become palette colours, and the one size placeholder becomes a CSS size. setPetRole
 * tags a widget and re-polishes it. applyPetTheme puts the palette, font and sheet on a root so
 * everything below inherits them. PetSwitch is a toggle whose click only requests a new state.
 */
#include "ui/theme/pet_theme.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <QStyle>

#include "ui/foundation/flag_font.h"

namespace ostrel::ui {
namespace {

// HexRgb drops alpha, giving "#rrggbb" as the style sheet expects.
QString hex(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexRgb); }

// The returned strings are what the sheet's selectors match; for example filledButton → "filled"
// matches QPushButton[petRole="filled"]. A value outside the enum falls through to "".
const char* roleName(PetRole role) {
  switch (role) {
    case PetRole::card: return "card";
    case PetRole::filledButton: return "filled";
    case PetRole::outlinedButton: return "outlined";
    case PetRole::textButton: return "text";
    case PetRole::dialog: return "dialog";
    case PetRole::dialogTitle: return "dialogTitle";
    case PetRole::dialogContent: return "dialogContent";
    case PetRole::appBar: return "appBar";
    case PetRole::appBarTitle: return "appBarTitle";
    case PetRole::dangerFilledButton: return "dangerFilled";
    case PetRole::dangerOutlinedButton: return "dangerOutlined";
  }
  return "";
}

// Placeholders: %accent% and kin become the palette's colours.
QString withColours(QString sheet) {
  const std::pair<const char*, QRgb> colours[] = {
      {"%accent%", petColors::accent}, {"%darkAccent%", petColors::darkAccent}, {"%ink%", petColors::ink},
      {"%secondaryInk%", petColors::secondaryInk}, {"%muted%", petColors::muted}, {"%faint%", petColors::faint},
      {"%lines%", petColors::lines}, {"%page%", petColors::page}, {"%surface%", petColors::surface},
      {"%danger%", petColors::danger},
  };
  for (const auto& [name, rgb] : colours) sheet.replace(QLatin1String(name), hex(rgb));
  return sheet;
}

const char kStyleSheet[] = R"(
QFrame[petRole="card"] { background: %surface%; border: 1px solid %lines%; border-radius: 16px; margin: 5px 0px; }
QPushButton[petRole="filled"] { background: %accent%; color: white; font-weight: 800; border: none;
  border-radius: 14px; padding: 0px 20px; min-height: 40px; }
QPushButton[petRole="filled"]:pressed { background: %darkAccent%; }
QPushButton[petRole="filled"]:disabled { background: %lines%; color: %faint%; }
QPushButton[petRole="outlined"] { background: transparent; color: %darkAccent%; font-weight: 700;
  border: 1.4px solid %lines%; border-radius: 14px; padding: 0px 20px; min-height: 40px; }
QPushButton[petRole="outlined"]:disabled { color: %faint%; }
QPushButton[petRole="text"] { background: transparent; color: %muted%; border: none; padding: 0px 12px;
  min-height: 40px; }
QPushButton[petRole="dangerFilled"] { background: %danger%; color: white; font-weight: 800; border: none;
  border-radius: 14px; padding: 0px 20px; min-height: 40px; }
QPushButton[petRole="dangerOutlined"] { background: transparent; color: %danger%; font-weight: 700;
  border: 1.4px solid %danger%; border-radius: 14px; padding: 0px 20px; min-height: 40px; }
QPushButton[petRole="dangerOutlined"]:disabled { color: %faint%; border-color: %lines%; }
QPushButton[petRole="filled"]:focus, QPushButton[petRole="outlined"]:focus,
QPushButton[petRole="dangerFilled"]:focus, QPushButton[petRole="dangerOutlined"]:focus { outline: none; }
QFrame[petRole="dialog"] { background: %surface%; border: none; border-radius: 20px; }
QLabel[petRole="dialogTitle"] { color: %ink%; font-size: 18px; font-weight: 800; }
QLabel[petRole="dialogContent"] { color: %secondaryInk%; font-size: %dialogContentSize%; }
QWidget#snackBar { background: %ink%; border-radius: 12px; }
QLabel#snackBar-text { background: transparent; color: white; font-size: 14px; }
QPushButton#snackBar-action { background: transparent; color: %accent%; border: none; font-size: 14px;
  font-weight: 700; padding: 0px 8px; min-height: 36px; }
QLineEdit, QTextEdit, QPlainTextEdit { background: %surface%; color: %ink%; border: 1px solid %lines%;
  border-radius: 12px; padding: 10px 12px; selection-background-color: %accent%; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 1.6px solid %accent%; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { border: none; background: %lines%; min-height: 1px;
  max-height: 1px; }
QProgressBar { border: none; background: %lines%; border-radius: 2px; max-height: 4px; text-align: center; }
QProgressBar::chunk { background: %accent%; border-radius: 2px; }
QListView, QListWidget, QTreeView { background: transparent; color: %ink%; border: none; outline: none; }
QListView::item, QListWidget::item { color: %ink%; padding: 10px 16px; }
QListView::item:selected, QListWidget::item:selected { background: %lines%; color: %ink%; }
QWidget[petRole="appBar"] { background: %page%; color: %ink%; border: none; }
QLabel[petRole="appBarTitle"] { color: %ink%; font-size: 17px; font-weight: 800; }
QScrollArea { background: transparent; border: none; }
)";

}  // namespace

void setPetRole(QWidget* widget, PetRole role) {
  widget->setProperty("petRole", QString::fromLatin1(roleName(role)));
  if (role == PetRole::card || role == PetRole::dialog || role == PetRole::appBar) {
    // Plain QWidget subclasses paint a style-sheet background only with WA_StyledBackground, which
    // card, dialog and appBar rely on.
    widget->setAttribute(Qt::WA_StyledBackground);
  }
  // A property set after the style sheet was applied needs a re-polish.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

PetTheme petTheme() {
  PetTheme theme;
  QPalette& p = theme.palette;
  const QColor ink = QColor::fromRgba(petColors::ink);
  const QColor white = QColor::fromRgba(petColors::surface);
  const QColor accent = QColor::fromRgba(petColors::accent);
  p.setColor(QPalette::Window, QColor::fromRgba(petColors::page));
  p.setColor(QPalette::WindowText, ink);
  p.setColor(QPalette::Base, white);
  p.setColor(QPalette::AlternateBase, QColor::fromRgba(petColors::page));
  p.setColor(QPalette::Text, ink);
  p.setColor(QPalette::Button, white);
  p.setColor(QPalette::ButtonText, ink);
  p.setColor(QPalette::BrightText, white);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, white);
  p.setColor(QPalette::Link, QColor::fromRgba(petColors::darkAccent));
  p.setColor(QPalette::PlaceholderText, QColor::fromRgba(petColors::faint));
  p.setColor(QPalette::Mid, QColor::fromRgba(petColors::lines));
  p.setColor(QPalette::ToolTipBase, ink);
  p.setColor(QPalette::ToolTipText, white);
  // Colours are substituted first and the content size second; no rule is left holding a
  // placeholder.
  theme.styleSheet = withColours(QString::fromLatin1(kStyleSheet));
  theme.styleSheet.replace(QLatin1String("%dialogContentSize%"), cssFontSize(14.5));
  // The flag font is registered before the application font is combined with it.
  registerFlagFont();
  theme.font = withFlagFont(QApplication::font());
  return theme;
}

QString cssFontSize(double px) {
  // Whole pixels stay in px, for example 14.0 → "14px". Fractions become points at the screen's
  // DPI: 14.5 × 72 / 96 = 10.875 → "10.875pt".
  if (px == std::floor(px)) return QStringLiteral("%1px").arg(int(px));
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen it assumes 96 DPI.
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  return QString::number(px * 72.0 / dpi, 'f', 3) + QLatin1String("pt");
}

void applyPetTheme(QWidget* root) {
  const PetTheme theme = petTheme();
  root->setPalette(theme.palette);
  root->setFont(theme.font);
  // Auto-fill makes the root paint the palette's Window colour under its children.
  root->setAutoFillBackground(true);
  root->setStyleSheet(theme.styleSheet);
}

PetSwitch::PetSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
}

// A click on a checkable QAbstractButton calls nextCheckState. Here that call only asks for the
// opposite state, so isChecked() changes only when the owner calls setChecked.
void PetSwitch::nextCheckState() { emit toggleRequested(!isChecked()); }

void PetSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A 1 px inset keeps the antialiased edge inside the widget; the ends are rounded with half the
  // track height.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  QColor trackColour = QColor::fromRgba(petColors::accent);
  trackColour.setAlphaF(0.55f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(trackColour);
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // A disabled switch draws as off even when it is checked.
  const bool on = isChecked() && isEnabled();
  const qreal inset = on ? 4.0 : 8.0;
  // On uses a larger knob than off. For a 30 px widget the track is 28 px, so on gives 28 − 8 = 20
  // and off gives 28 − 16 = 12.
  const qreal diameter = track.height() - 2 * inset;
  // On and right to left cancel out: on sits at the right in left-to-right layouts, and off sits
  // at the right in right-to-left ones.
  const bool right = on != (layoutDirection() == Qt::RightToLeft);
  const qreal x = right ? track.right() - inset - diameter : track.left() + inset;
  painter.setBrush(QColor::fromRgba(petColors::surface));
  painter.drawEllipse(QRectF(x, track.top() + inset, diameter, diameter));
}

}  // namespace ostrel::ui
