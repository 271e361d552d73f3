// The text styles of the cartoon onboarding's panels: a heavy title that
// never breaks a compound word at its hyphen, and the body text.
#pragma once

#include <QString>

#include "ui/theme/toon_style.h"

class QLabel;
class QWidget;

namespace ostrel::ui {

// `text` with every "-" between two ASCII letters turned into the
// non-breaking hyphen U+2011 ("Wi-Fi" stays whole on its line); a hyphen
// beside a blank, a digit or anything else stays as it is.
QString toonNoBreakHyphen(const QString& text);

// The panel title (key "toon-title", a heading): heavy, `panelTitle`(base)
// of the metrics, strong colour; already scaled by the metrics.
QLabel* toonPanelTitle(QWidget* parent, const ToonMetrics& metrics, ToonPalette palette, const QString& text,
                       double base = 32);
// The panel body (key "toon-body"): `panelBody`, body colour.
QLabel* toonPanelBody(QWidget* parent, const ToonMetrics& metrics, ToonPalette palette, const QString& text);
// The title above the body.
QWidget* toonTitled(QWidget* parent, const ToonMetrics& metrics, ToonPalette palette, const QString& title,
                    const QString& body);

}  // namespace ostrel::ui
