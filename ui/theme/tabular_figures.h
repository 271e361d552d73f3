// Figures that line up in columns and do not jitter as they change (traffic
// counters, timers). Qt 6.4 cannot ask a font for its tabular-figure feature.
#pragma once

#include <QFont>
#include <QString>

namespace ostrel::ui {

// A font whose ten digits all have one advance: `font` itself when they
// already do (DejaVu Sans does), else the system's fixed-pitch family at the
// same size and weight.
QFont tabularFigures(const QFont& font);

// Whether "0" to "9" all have the same advance in `font`.
bool hasTabularDigits(const QFont& font);

// `code` (digits in groups, "357 818") as one left-to-right run wherever it
// stands: inside right-to-left text its groups keep their order, so it reads
// as the other device shows it in any language.
QString leftToRightRun(const QString& code);

}  // namespace ostrel::ui
