/*
 * Checks tabularFigures at 13, 20 and 24 px. The application font must come back with equal digit
 * advances and its pixel size kept. A family with proportional digits must give way to another
 * family that still has the same pixel size and Bold weight.
 */
#include "ui/theme/tabular_figures.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class TabularFiguresTest : public testing::QtAppTest {};

// Repeats hasTabularDigits' measure as expectations, so a failure names the font and the digit
// whose advance differs from that of "0".
void expectOneAdvance(const QFont& font, const std::string& what) {
  const QFontMetricsF metrics(font);
  const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
  for (char digit = '1'; digit <= '9'; ++digit) {
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << what << " digit " << digit;
  }
}

TEST_F(TabularFiguresTest, TheTenDigitsHaveOneAdvanceAtEverySize) {
  for (const int px : {13, 20, 24}) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(px);
    const QFont tabular = tabularFigures(font);
    expectOneAdvance(tabular, "default font at " + std::to_string(px));
    EXPECT_EQ(tabular.pixelSize(), px);
  }
}

TEST_F(TabularFiguresTest, AFontWithProportionalDigitsGivesWayToTheFixedPitchFamily) {
  // A family among those installed whose digits differ in width.
  QString proportional;
  for (const QString& family : QFontDatabase::families()) {
    QFont candidate(family);
    candidate.setPixelSize(20);
    // QFontInfo reports the family that was actually matched. Only a family that resolves to
    // itself counts, so a substituted fallback is not taken for the family asked for.
    if (QFontInfo(candidate).family() == family && !hasTabularDigits(candidate)) {
      proportional = family;
      break;
    }
  }
  // Skips rather than fails where every installed family has digits of one width.
  if (proportional.isEmpty()) GTEST_SKIP() << "no font with proportional digits is installed";
  for (const int px : {13, 20, 24}) {
    QFont font(proportional);
    font.setPixelSize(px);
    font.setWeight(QFont::Bold);
    const QFont tabular = tabularFigures(font);
    EXPECT_NE(QFontInfo(tabular).family(), proportional);
    EXPECT_EQ(tabular.pixelSize(), px);
    EXPECT_EQ(tabular.weight(), QFont::Bold);
    expectOneAdvance(tabular, proportional.toStdString() + " at " + std::to_string(px));
  }
}

}  // namespace
}  // namespace ostrel::ui
