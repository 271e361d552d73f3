/*
 * Checks the theme by rendering a line edit inside a themed root and reading pixels of the grabbed
 * image, with the field focused and then unfocused.
 */
#include "ui/tv/tv_theme.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class TvThemeTest : public testing::QtAppTest {};

TEST_F(TvThemeTest, PagesAreDarkAndFieldsFilledAndOutlined) {
  QWidget root;
  // The theme is applied before the field exists. The field takes its look from the root's
  // stylesheet.
  Tv::applyTheme(&root);
  auto* column = new QVBoxLayout(&root);
  auto* field = new QLineEdit;
  column->addWidget(field);
  root.resize(600, 200);
  root.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(root.palette().color(QPalette::Window).rgba(), 0xFF0B1020u);
  EXPECT_EQ(root.palette().color(QPalette::PlaceholderText).rgba(), 0xFFB4BDCBu);
  const QRect box = field->geometry();
  // Focused: the edge white.
  field->setFocus();
  QCoreApplication::processEvents();
  // The pixel in the field's top row at its horizontal centre, which lies on the border.
  EXPECT_EQ(root.grab().toImage().pixel(box.center().x(), box.top()), 0xFFFFFFFFu);
  // Not focused: the middle the surface colour, the edge the outline.
  field->clearFocus();
  QCoreApplication::processEvents();
  const QImage image = root.grab().toImage();
  EXPECT_EQ(image.pixel(box.center().x(), box.center().y()), 0xFF141A2Eu);
  EXPECT_EQ(image.pixel(box.center().x(), box.top()), 0xFF2A3350u);
  // A point in the root's margin, away from the field, shows the page colour.
  EXPECT_EQ(image.pixel(5, 5), 0xFF0B1020u);
}

}  // namespace
}  // namespace ostrel::ui
