/*
 * Builds the TV theme as a palette plus a stylesheet. applyTheme sets both on a root widget, so
 * the widgets below it take them on.
 */
#include "ui/tv/tv_theme.h"

#include <QWidget>

#include "ui/tv/tv_look.h"

namespace ostrel::ui {
namespace {

// Gives "#RRGGBB": name() drops the alpha.
QString css(QRgb colour) { return QColor::fromRgba(colour).name(); }

}  // namespace

TvTheme Tv::theme() {
  TvTheme theme;
  QPalette& p = theme.palette;
  const QColor white(Qt::white);
  p.setColor(QPalette::Window, QColor::fromRgba(tvColors::page));
  p.setColor(QPalette::WindowText, white);
  p.setColor(QPalette::Base, QColor::fromRgba(tvColors::surface));
  // Alternate rows use the focused-row colour.
  p.setColor(QPalette::AlternateBase, QColor::fromRgba(tvColors::focusedRow));
  p.setColor(QPalette::Text, white);
  p.setColor(QPalette::Button, QColor::fromRgba(tvColors::surface));
  p.setColor(QPalette::ButtonText, white);
  p.setColor(QPalette::PlaceholderText, QColor::fromRgba(tvColors::secondaryText));
  p.setColor(QPalette::Highlight, QColor::fromRgba(tvColors::accent));
  p.setColor(QPalette::HighlightedText, white);
  // The sheet covers line edits and progress chunks only. A focused edit replaces its 2 px outline
  // with a 3 px white border.
  theme.styleSheet = QStringLiteral(
                         "QLineEdit { background:%1; color:#FFFFFF; font-size:18px; border:2px solid %2; "
                         "border-radius:14px; padding:10px 14px; }"
                         "QLineEdit:focus { border:3px solid #FFFFFF; }"
                         "QProgressBar::chunk { background:%3; }")
                         .arg(css(tvColors::surface), css(tvColors::fieldOutline), css(tvColors::accent));
  return theme;
}

void Tv::applyTheme(QWidget* root) {
  const TvTheme theme = Tv::theme();
  root->setPalette(theme.palette);
  // The root paints its own Window colour, so the page is dark even with no child covering it.
  root->setAutoFillBackground(true);
  root->setStyleSheet(theme.styleSheet);
}

}  // namespace ostrel::ui
