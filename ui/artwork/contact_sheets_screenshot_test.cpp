// Contact sheets of the assets for review, on a real display: the
// pictures, the flags of every country code with the pictographs, and the
// icons at the sizes the screens use.

#include <gtest/gtest.h>

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "ui/foundation/assets.h"
#include "ui/foundation/flag_font.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/country_codes.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/screenshot.h"

namespace ostrel::ui {
namespace {

// Each test lays out one sheet and saves it with takeScreenshot, which must report success.
class ContactSheetsTest : public testing::QtAppTest {
 protected:
  // The flag font is registered before each test so that withFlagFont in FlagsAndPictographs can
  // draw the flags.
  void SetUp() override {
    testing::useBuildAssetFolder();
    registerFlagFont();
  }
};

// A picture on a chequered ground (so transparency shows), its name beneath.
// A name without a folder is the pet's.
QWidget* pictureCell(const QString& name, int width) {
  // For example, "e_sit.png" loads assets/pet/e_sit.png, while "tools/sniff_up.png" loads
  // assets/tools/sniff_up.png.
  const QPixmap picture(assetPath("assets/" + (name.contains('/') ? name : "pet/" + name)));
  // Scaling to a width keeps the aspect ratio, so all cells share a width but not a height.
  const QPixmap scaled = picture.scaledToWidth(width, Qt::SmoothTransformation);
  QPixmap cell(scaled.size());
  {
    QPainter painter(&cell);
    // The squares are 10 px and x and y step by 10, so (x + y) / 10 is column plus row. At (10, 0)
    // it is 1, giving the darker colour; at (0, 0) or (10, 10) it is even, giving the lighter one.
    for (int y = 0; y < cell.height(); y += 10)
      for (int x = 0; x < cell.width(); x += 10)
        painter.fillRect(x, y, 10, 10, ((x + y) / 10) % 2 ? QColor(0xDDE6EC) : QColor(0xF7FAFC));
    // Drawn last so the picture's transparent parts let the chequers show through.
    painter.drawPixmap(0, 0, scaled);
  }
  // Returned without a parent; the sheet takes it over once the grid adds it.
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* image = new QLabel;
  image->setPixmap(cell);
  layout->addWidget(image, 0, Qt::AlignHCenter);
  auto* caption = new QLabel(name);
  caption->setAlignment(Qt::AlignHCenter);
  layout->addWidget(caption);
  return box;
}

TEST_F(ContactSheetsTest, Pictures) {
  QWidget sheet;
  sheet.setStyleSheet("background: white; font-size: 11px;");
  auto* grid = new QGridLayout(&sheet);
  const QStringList names = {"mapbg.jpg",         "cloud_1.png",       "e_hole.png",       "e_peek.png",
                             "e_sit.png",         "e_jump_crouch.png", "e_jump_leap.png",  "e_jump_dive.png",
                             "e_jump_butt.png",   "e_sad.png",         "e_worry.png",      "e_wave.png",
                             "e_shield.png",      "e_dig.png",         "e_joy.png",        "e_love.png",
                             "tools/sniff_up.png", "onboarding_toon/yawn.png", "onboarding_toon/acorn.png"};
  // Five cells a row: the 19 names fill rows 0 to 2 and the first four columns of row 3, each
  // picture 170 px wide.
  for (int i = 0; i < names.size(); ++i) grid->addWidget(pictureCell(names[i], 170), i / 5, i % 5);
  EXPECT_TRUE(testing::takeScreenshot(sheet, "assets-pictures", QSize(920, 1060)));
}

TEST_F(ContactSheetsTest, FlagsAndPictographs) {
  QWidget sheet;
  sheet.setStyleSheet("background: white;");
  auto* grid = new QGridLayout(&sheet);
  grid->setSpacing(2);
  // One font for every cell, flag glyphs included, at 15 points.
  const QFont font = withFlagFont(QFont(QGuiApplication::font().family(), 15));
  int i = 0;
  // Cells go left to right, eight to a row. Because i runs on across both loops below, the
  // pictographs continue straight after the last country code.
  auto add = [&](const QString& text, const QString& label) {
    auto* cell = new QLabel(text + " " + label);
    cell->setFont(font);
    grid->addWidget(cell, i / 8, i % 8);
    ++i;
  };
  for (const char* code : testing::kCountryCodes) add(testing::flagText(code), code);
  // Pictographs get no caption, so their text simply ends in a space.
  for (const QString& pictograph : testing::kPictographs) add(pictograph, "");
  EXPECT_TRUE(testing::takeScreenshot(sheet, "assets-flags", QSize(760, 600)));
}

TEST_F(ContactSheetsTest, Icons) {
  QWidget sheet;
  sheet.setStyleSheet("background: white;");
  auto* grid = new QGridLayout(&sheet);
  const Icon icons[] = {Icon::settings, Icon::power,         Icon::refresh,          Icon::check,
                        Icon::chevron,  Icon::search,        Icon::close,            Icon::notifications,
                        Icon::notificationsOff, Icon::flame, Icon::stopwatch,        Icon::medal,
                        Icon::copy,
                        Icon::mail,     Icon::raisedHand,    Icon::searchOff,
                        Icon::cloudOff, Icon::laptop, Icon::phone, Icon::device, Icon::devices,
                        Icon::lock, Icon::unlink, Icon::bank, Icon::globe, Icon::plus,
                        Icon::shieldCheck, Icon::circle, Icon::checkCircle,
                        Icon::send, Icon::person, Icon::tune, Icon::shield, Icon::support,
                        Icon::openInNew, Icon::document, Icon::logout, Icon::block, Icon::route, Icon::pulse, Icon::tv, Icon::qrScanner, Icon::noCamera, Icon::server,
                        Icon::qrCode, Icon::accountCircle};
  const QColor colours[] = {QColor(0xFF22364A), QColor(0xFF19B895), QColor(0xFFF5A623)};
  const int sizes[] = {18, 22, 43};
  int row = 0;
  for (Icon icon : icons) {
    int column = 0;
    // Columns run colour by colour, with three sizes each: columns 0 to 2 are the dark colour at
    // 18, 22 and 43 px, and each row has nine cells.
    for (const QColor& colour : colours) {
      for (int size : sizes) {
        auto* cell = new QLabel;
        cell->setPixmap(iconPixmap(icon, size, colour));
        cell->setAlignment(Qt::AlignCenter);
        grid->addWidget(cell, row, column++);
      }
    }
    // After the loop, row equals the number of icons, which sets the screenshot's height below.
    ++row;
  }
  // Tall enough for every row at the largest size.
  EXPECT_TRUE(testing::takeScreenshot(sheet, "assets-icons", QSize(560, std::max(720, row * 52))));
}

}  // namespace
}  // namespace ostrel::ui
