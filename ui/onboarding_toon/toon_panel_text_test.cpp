/*
 * Checks the hyphen rule on its edge cases and that the built title and body carry their keys,
 * text, font weight, accessible role and palette colours, with the title larger than the body and
 * shrinking with a smaller base.
 */
#include "ui/onboarding_toon/toon_panel_text.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>

#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class ToonPanelTextTest : public testing::QtAppTest {};

TEST_F(ToonPanelTextTest, HyphensBetweenLettersDoNotBreak) {
  // Edge cases: spaces or a digit beside the hyphen, a hyphen at the start or end, a double
  // hyphen, a non-ASCII letter, and the empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"Wi-Fi", "Wi\u2011Fi"},           {"re-run", "re\u2011run"},
      {"a - b", "a - b"},                 {"COVID-19", "COVID-19"},
      {"-Fi", "-Fi"},                     {"Wi-", "Wi-"},
      {"e-mail re-run", "e\u2011mail re\u2011run"}, {"Wi--Fi", "Wi--Fi"},
      {"Ü-Fi", "Ü-Fi"},                   {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    // fromUtf8 because the literals hold U+2011 and "Ü".
    EXPECT_EQ(toonNoBreakHyphen(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
  }
}

TEST_F(ToonPanelTextTest, TitleAndBodyStyles) {
  QWidget root;
  const ToonMetrics m(QSizeF(420, 720));
  QWidget* titled = toonTitled(&root, m, ToonPalette(true), "Wi-Fi check", "Body text");
  auto* title = testing::findByKey<QLabel>(titled, "toon-title");
  auto* body = testing::findByKey<QLabel>(titled, "toon-body");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(title->text(), QString::fromUtf8("Wi\u2011Fi check"));
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  EXPECT_EQ(title->font().weight(), QFont::Black);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(title)->role(), QAccessible::Heading);
  // Relies on cssColor writing the colour in the same #AARRGGBB form as QColor::HexArgb.
  EXPECT_TRUE(title->styleSheet().contains(ToonPalette(true).strong().name(QColor::HexArgb)));
  EXPECT_EQ(body->text(), "Body text");
  EXPECT_TRUE(body->styleSheet().contains(ToonPalette(true).body().name(QColor::HexArgb)));
  EXPECT_GT(title->font().pointSizeF(), body->font().pointSizeF());

  // A smaller base gives a smaller title.
  QLabel* small = toonPanelTitle(&root, m, ToonPalette(false), "x", 24);
  EXPECT_LT(small->font().pointSizeF(), title->font().pointSizeF());
}

}  // namespace
}  // namespace ostrel::ui
