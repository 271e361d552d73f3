/*
 * Builds the text widgets of the panels: a title label, a body label, and a box that stacks the
 * two in a column 8 apart. Colours come from the palette through style sheets and sizes from the
 * metrics. Before the title's text is set, every hyphen between two ASCII letters becomes a
 * non-breaking one, so word wrap never splits such a word.
 */
#include "ui/onboarding_toon/toon_panel_text.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/theme/reading_margins.h"
#include "ui/theme/toon_buttons.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// ASCII only: a hyphen beside "Ü" or a digit is left alone.
bool asciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

QString toonNoBreakHyphen(const QString& text) {
  QString result = text;
  // Starts at 1 and stops before the last character, so a hyphen at either end is never changed
  // and an empty or one-character string passes through; in "Wi--Fi" each hyphen has a hyphen as
  // one neighbour, so neither changes.
  for (qsizetype i = 1; i + 1 < result.size(); ++i) {
    if (result[i] == u'-' && asciiLetter(text[i - 1]) && asciiLetter(text[i + 1])) result[i] = QChar(0x2011);
  }
  return result;
}

QLabel* toonPanelTitle(QWidget* parent, const ToonMetrics& metrics, ToonPalette palette, const QString& text,
                       double base) {
  auto* title = new ToonHeading(parent);
  title->setObjectName(QStringLiteral("toon-title"));
  title->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(palette.strong())));
  const double size = metrics.panelTitle(base);
  QFont font = toonFont(size, QFont::Black);
  // Tightens the letters by 3 % of the size, e.g. −0.9 at size 30.
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.03 * size);
  title->setFont(font);
  title->setWordWrap(true);
  // The panels are built before they join the screen, so their direction
  // comes later.
  setReadingText(title, toonNoBreakHyphen(text));
  return title;
}

QLabel* toonPanelBody(QWidget* parent, const ToonMetrics& metrics, ToonPalette palette, const QString& text) {
  auto* body = plainLabel(parent, "toon-body", QStringLiteral("color:%1;").arg(cssColor(palette.body())));
  body->setFont(toonFont(metrics.panelBody(), QFont::DemiBold));
  body->setWordWrap(true);
  setReadingText(body, text);
  return body;
}

QWidget* toonTitled(QWidget* parent, const ToonMetrics& metrics, ToonPalette palette, const QString& title,
                    const QString& body) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("toon-titled"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  // 8 between the title and the body.
  column->setSpacing(8);
  column->addWidget(toonPanelTitle(box, metrics, palette, title));
  column->addWidget(toonPanelBody(box, metrics, palette, body));
  return box;
}

}  // namespace ostrel::ui
