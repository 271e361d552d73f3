// A TV list row: a TvFocusable (radius 18, focus scale 1.02) with the icon,
// the title in bold 20 and, when not empty, the subtitle in 16 under it;
// lit (0xFF1E2744, the icon in the light accent) while focused.
#pragma once

#include <QString>
#include <functional>

#include "ui/foundation/icons.h"
#include "ui/tv/tv_focusable.h"

namespace ostrel::ui {

class TvListTile : public TvFocusable {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 28;

  TvListTile(const QString& title, const QString& subtitle, Icon icon, std::function<void()> action,
             const QString& key = {}, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 private:
  void paintFace(QPainter& painter, const QRectF& face, bool focused) const;
  QFont titleFont() const;
  QFont subtitleFont() const;

  QString _title;
  QString _subtitle;
  Icon _icon;
};

}  // namespace ostrel::ui
