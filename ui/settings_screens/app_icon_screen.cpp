/*
 * Shows a grid of app icon choices, one tile per `AppIcons` option, with the current choice marked
 * by a thicker accent border, a check badge and a bold label. The constructor loads every preview
 * image once into `_previews` in the order of `AppIcons::options()`, builds the page, draws the
 * grid for the current `_currentId`, and then starts `_start`, which reads the current icon
 * asynchronously and redraws when it arrives. A left release on a tile calls `_select`, which
 * applies the option, moves `_currentId` unless the apply failed, redraws and shows a snack.
 * `_redraw` rebuilds every tile, so the chosen state lives only in `_currentId`.
 */
#include "ui/settings_screens/app_icon_screen.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/assets.h"
#include "ui/foundation/icons.h"
#include "ui/foundation/navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/page_content.h"
#include "ui/theme/page_title_bar.h"
#include "ui/theme/pet_theme.h"
#include "ui/ui_v3/ui_v3.h"

namespace ostrel::ui {
namespace {

constexpr QRgb kLightBorder = 0xFFE4EDF3;
constexpr int kCorner = 22;
constexpr int kBadge = 22;

// The square preview: the picture filling it with rounded corners, its
// border, and the check badge when chosen.
class IconPreview : public QWidget {
 public:
  // With height-for-width, the layout gives the preview a height equal to its width, so it stays
  // square.
  IconPreview(const QImage& image, bool chosen, QWidget* parent) : QWidget(parent), _image(image), _chosen(chosen) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 36));
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width; }
  QSize sizeHint() const override { return {96, 96}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The largest square that fits, centred horizontally and aligned to the top: a 120×96 widget
    // gives side 96 at x = 12.
    const int side = std::min(width(), height());
    const QRectF square((width() - side) / 2.0, 0, side, side);
    const int border = _chosen ? 3 : 1;
    QPainterPath shape;
    // The path is inset by half the pen width so the stroke stays inside the square; a 3 px border
    // insets it by 1.5 px on each side.
    shape.addRoundedRect(square.adjusted(border / 2.0, border / 2.0, -border / 2.0, -border / 2.0), kCorner, kCorner);
    // Saving and restoring keeps the rounded clip from cutting the border and the badge drawn
    // afterwards.
    painter.save();
    painter.setClipPath(shape);
    if (_image.isNull()) {
      // Without a picture, the shape is filled with the lines colour.
      painter.fillRect(square, QColor::fromRgba(petColors::lines));
    } else {
      painter.drawImage(square, _image);
    }
    painter.restore();
    painter.setPen(QPen(QColor::fromRgba(_chosen ? petColors::accent : kLightBorder), border));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    if (_chosen) {
      // A 22 px circle 4 px in from the square's top-right corner. The check is drawn in the 12 px
      // square left after a 5 px inset on each side.
      const QRectF badge(square.right() - kBadge - 4, 4, kBadge, kBadge);
      painter.setPen(QPen(Qt::white, 2));
      painter.setBrush(QColor::fromRgba(petColors::accent));
      painter.drawEllipse(badge);
      paintIcon(painter, badge.adjusted(5, 5, -5, -5), Icon::check, Qt::white);
    }
  }

 private:
  QImage _image;
  bool _chosen;
};

// A tile: the preview and its label; a press anywhere on it chooses it.
class IconTile : public QWidget {
 public:
  IconTile(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Only a left-button release that is still inside the tile chooses it, so dragging off the
    // tile before releasing does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
  }

 private:
  std::function<void()> _onTap;
};

}  // namespace

AppIconScreen::AppIconScreen(const AppLocalizations& texts, QWidget* parent) : QWidget(parent), _texts(texts) {
  setObjectName(QStringLiteral("appIcon"));
  // `_redraw` pairs `_previews[i]` with `options[i]` by index, so both must keep the same length
  // and order.
  for (const AppIconOption& option : AppIcons::options()) _previews.emplace_back(assetPath(option.preview()));
  auto* page = pageColumn(this, petColors::page);
  page->addWidget(new PageTitleBar(texts.appIconTitle(), QStringLiteral("app-icon"), {.centred = true}, this));
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  page->addWidget(scroll, 1);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  column->setSpacing(0);
  // #1 The note, #2 a gap, #3 the grid, which does not scroll by itself.
  auto* note = new QLabel(texts.appIconNoteAndroid(), body);
  note->setObjectName(QStringLiteral("app-icon-note"));
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent;")
                          .arg(QColor::fromRgba(petColors::muted).name()));
  column->addWidget(note);
  column->addSpacing(20);
  _grid = new QWidget(body);
  _grid->setObjectName(QStringLiteral("app-icon-grid"));
  _gridLayout = new QGridLayout(_grid);
  _gridLayout->setContentsMargins(0, 0, 0, 0);
  _gridLayout->setHorizontalSpacing(16);
  _gridLayout->setVerticalSpacing(18);
  column->addWidget(_grid);
  column->addStretch(1);
  scroll->setWidget(body);
  body->setAutoFillBackground(false);  // setWidget turned it on: the page colour shows through
  // The grid is drawn at once with the current `_currentId`; `_start` redraws later if the stored
  // id differs.
  _redraw();
  // The task is not awaited: the constructor returns, and the result arrives through the
  // `QPointer` in `_start`.
  _start();
}

QWidget* AppIconScreen::wrapped(const AppLocalizations& texts) {
  auto* themed = new UiV3Themed(new AppIconScreen(texts));
  themed->setObjectName(QStringLiteral("appIconThemed"));
  return themed;
}

QCoro::Task<void> AppIconScreen::_start() {
  // The `QPointer` turns null if the screen is deleted during the await; `isMounted` is checked
  // before any member is touched.
  QPointer<AppIconScreen> self(this);
  auto read = AppIcons::currentId();
  const QString id = co_await read;
  // An unchanged id skips the rebuild.
  if (!isMounted(self) || id == self->_currentId) co_return;
  self->_currentId = id;
  self->_redraw();
}

QCoro::Task<void> AppIconScreen::_select(AppIconOption option) {
  // #1
  if (_busy || option.id == _currentId) co_return;
  // #2
  QPointer<AppIconScreen> self(this);
  // The texts are bound before the await, so the snack strings below are reached through `t`
  // rather than a member.
  const AppLocalizations& t = _texts;
  // Busy: the tiles look the same, so nothing is drawn anew.
  _busy = true;
  // #3
  auto applying = apply(option);
  // `_busy` stays true while the option is applied, so further taps return at the top until this
  // finishes.
  const AppIconResult result = co_await applying;
  // #4
  if (!isMounted(self)) co_return;
  self->_busy = false;
  // A pending result also marks the option as chosen; only a failed result keeps the previous
  // choice.
  if (result != AppIconResult::failed) {
    self->_currentId = option.id;
    self->_redraw();
  }
  // Each of the three results shows its own snack.
  switch (result) {
    case AppIconResult::failed: showSnack(self, t.appIconFailed()); break;
    case AppIconResult::pending: showSnack(self, t.v3Fin2IconPending()); break;
    case AppIconResult::applied: showSnack(self, t.appIconChanged()); break;
  }
}

void AppIconScreen::_redraw() {
  // `takeAt(0)` until nothing is left empties the grid. Each widget is detached at once and freed
  // later by the event loop.
  while (QLayoutItem* item = _gridLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
  const auto& options = AppIcons::options();
  // Option i goes to row i / `kColumns` and column i % `kColumns`, filling rows left to right;
  // with three columns, index 4 lands in row 1, column 1.
  for (std::size_t i = 0; i < options.size(); ++i) {
    _gridLayout->addWidget(_tile(options[i], _previews[i], _grid), static_cast<int>(i) / kColumns,
                           static_cast<int>(i) % kColumns);
  }
  // Equal stretch makes the columns share the width, and the previews then take their height from
  // it.
  for (int c = 0; c < kColumns; ++c) _gridLayout->setColumnStretch(c, 1);
}

QWidget* AppIconScreen::_tile(const AppIconOption& option, const QImage& preview, QWidget* parent) {
  const bool chosen = option.id == _currentId;
  // The tap starts `_select` and drops the returned task; the lambda captures `this` and a copy of
  // the option.
  auto* tile = new IconTile([this, option] { _select(option); }, parent);
  tile->setObjectName(QStringLiteral("app-icon-") + option.id);
  // The `chosen` property exposes the tile's state for lookup without inspecting its drawing.
  tile->setProperty("chosen", chosen);
  tile->setAccessibleName(option.label);
  auto* column = new QVBoxLayout(tile);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* picture = new IconPreview(preview, chosen, tile);
  picture->setObjectName(QStringLiteral("app-icon-preview-") + option.id);
  picture->setProperty("asset", option.preview());
  column->addWidget(picture);
  auto* label = new QLabel(option.label, tile);
  label->setObjectName(QStringLiteral("app-icon-label-") + option.id);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter);
  // A chosen label gets the ink colour at weight 600; the others get the muted colour at weight
  // 400.
  label->setStyleSheet(QStringLiteral("background: transparent; font-size: 13px; color: %1; font-weight: %2;")
                           .arg(QColor::fromRgba(chosen ? petColors::ink : petColors::muted).name())
                           .arg(chosen ? 600 : 400));
  column->addWidget(label);
  return tile;
}

}  // namespace ostrel::ui
