/*
 * Builds the settings rows and cards that the header describes. settingsRow lays out one row as a
 * horizontal line inside a TappableRow: the emoji tile, the title, then the value, chevron and
 * trailing widget when given. settingsCard reparents the given rows into a shadowed card column
 * and puts a divider between neighbours. The three constants tie the two together: a divider's
 * indent is the row padding plus the tile width plus the gap, so it begins where the titles begin.
 */
#include "ui/settings_screens/settings_rows.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/theme/icon_label.h"
#include "ui/theme/pet_theme.h"
#include "ui/theme/reading_margins.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// The tile size, row padding and gap also fix the divider indent in settingsCard.
constexpr int kTile = 30;
constexpr int kRowPadding = 14;
constexpr int kTileGap = 12;

// A row that runs its action on a click anywhere on it.
class TappableRow final : public QWidget {
 public:
  TappableRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
    // The pointing cursor is set only when there is an action, so rows without one give no tap
    // cue.
    if (_onTap) setCursor(Qt::PointingHandCursor);
  }
  void tap() {
    if (_onTap) _onTap();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Only a left-button release inside the row fires; pressing and dragging off the row cancels
    // the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
    QWidget::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> _onTap;
};

}  // namespace

QWidget* settingsRow(SettingsRowSpec spec, QWidget* parent) {
  auto* row = new TappableRow(spec.onTap, parent);
  row->setObjectName(QStringLiteral("settings-row-") + spec.key);
  // A dynamic property that records whether the row has an action.
  row->setProperty("tappable", static_cast<bool>(spec.onTap));
  row->setMinimumHeight(52);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(kRowPadding, 8, kRowPadding, 8);
  line->setSpacing(kTileGap);

  QLabel* tile = plainLabel(row, "settings-row-emoji",
                            QStringLiteral("background:%1;border-radius:9px;font-size:16px;")
                                .arg(cssColor(QColor::fromRgba(petColors::page))));
  tile->setText(spec.emoji);
  tile->setAlignment(Qt::AlignCenter);
  tile->setFixedSize(kTile, kTile);
  line->addWidget(tile);

  // Long titles wrap rather than lose their end.
  QLabel* title = plainLabel(row, "settings-row-title",
                             QStringLiteral("color:%1;font-size:15px;font-weight:700;")
                                 .arg(cssColor(QColor::fromRgba(petColors::ink))));
  title->setText(spec.title);
  title->setWordWrap(true);
  line->addWidget(title, 1);
  // The value label is added only when there is text, so an empty value leaves no gap.
  if (!spec.value.isEmpty()) {
    const QString style = QStringLiteral("color:%1;font-size:13px;").arg(cssColor(QColor::fromRgba(petColors::muted)));
    QLabel* value = plainLabel(row, "settings-row-value", style);
    value->setText(spec.value);
    line->addWidget(value);
  }
  if (spec.chevron) {
    auto* chevron = new ForwardChevron(16, petColors::faint, row);
    chevron->setObjectName(QStringLiteral("settings-row-chevron"));
    line->addWidget(chevron);
  }
  if (spec.trailing != nullptr) {
    // Reparenting makes the row own the trailing widget.
    spec.trailing->setParent(row);
    line->addWidget(spec.trailing);
  }
  return row;
}

QFrame* settingsCard(const QString& key, const std::vector<QWidget*>& rows, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(key);
  setPetRole(card, PetRole::card);
  auto* shadow = new QGraphicsDropShadowEffect(card);
  // A faint shadow with alpha 18 out of 255.
  shadow->setColor(QColor(0x22, 0x36, 0x4A, 18));
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 3);
  card->setGraphicsEffect(shadow);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 2, 0, 2);
  column->setSpacing(0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Dividers go only between rows, so n rows get n − 1 dividers and a single row gets none.
    if (i > 0) {
      // The divider starts under the titles, on the reading side of the tiles.
      auto* divider = new QFrame(card);
      divider->setObjectName(QStringLiteral("settings-divider"));
      divider->setFrameShape(QFrame::HLine);
      auto* indent = new QHBoxLayout;
      indent->addWidget(divider);
      column->addLayout(indent);
      // The indent is 14 + 30 + 12 = 56 on the reading side; in right-to-left it moves to the
      // right, as the test checks.
      setReadingMargins(card, indent, {kRowPadding + kTile + kTileGap, 0, 0, 0});
    }
    rows[i]->setParent(card);
    column->addWidget(rows[i]);
  }
  return card;
}

}  // namespace ostrel::ui
