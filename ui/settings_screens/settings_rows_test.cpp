/*
 * Checks row and card geometry in both layout directions. It builds two rows in a card inside a
 * themed host, then compares rectangles mapped into the card's coordinates.
 */
#include "ui/settings_screens/settings_rows.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;

class SettingsRowsTest : public testing::QtAppTest {
 protected:
  void SetUp() override { testing::useBuildAssetFolder(); }
};

// In both directions the tile stands at the reading start, the chevron at the
// end, and the divider between two rows starts under the titles, away from
// the tiles.
TEST_F(SettingsRowsTest, TileChevronAndDividerFollowTheReadingSide) {
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
    QWidget host;
    applyPetTheme(&host);
    host.setLayoutDirection(direction);
    auto* column = new QVBoxLayout(&host);
    QWidget* first = settingsRow({.key = "profile", .emoji = QStringLiteral("👤"), .title = "Profile", .chevron = true});
    QWidget* second = settingsRow({.key = "devices", .emoji = QStringLiteral("📱"), .title = "Devices"});
    QFrame* card = settingsCard("card", {first, second}, &host);
    column->addWidget(card);
    host.resize(360, 200);
    host.show();
    // Flushes posted layout requests, so geometry is settled before anything is measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    // Maps each widget into card coordinates, so parts of different rows and the divider compare
    // on the same axes.
    auto inCard = [card](QWidget* w) { return QRect(w->mapTo(card, QPoint(0, 0)), w->size()); };
    const QRect tile = inCard(findByKey<QWidget>(first, "settings-row-emoji"));
    const QRect title = inCard(findByKey<QWidget>(first, "settings-row-title"));
    const QRect chevron = inCard(findByKey<QWidget>(first, "settings-row-chevron"));
    const QRect divider = inCard(findByKey<QWidget>(card, "settings-divider"));
    const QRect inside = card->contentsRect();
    if (direction == Qt::LeftToRight) {
      EXPECT_LT(tile.right(), title.left());
      EXPECT_GT(chevron.left(), title.right());
      // In left-to-right the divider begins at the title's left edge and runs to the card's inner
      // right edge.
      EXPECT_EQ(divider.left(), title.left());
      EXPECT_EQ(divider.right(), inside.right());
    } else {
      EXPECT_GT(tile.left(), title.right());
      EXPECT_LT(chevron.right(), title.left());
      EXPECT_EQ(divider.right(), title.right());
      EXPECT_EQ(divider.left(), inside.left());
    }
    // The tile's inset from the card's reading edge.
    EXPECT_EQ(direction == Qt::LeftToRight ? tile.left() - inside.left() : inside.right() - tile.right(), 14);
  }
}

}  // namespace
}  // namespace ostrel::ui
