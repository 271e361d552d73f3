// The TV button: a TvFocusable whose face is a pill of the button's height in
// its style's colours, holding a spinner (busy), or the icon, then the label
// in bold 20, one line. A busy button is inert but keeps its focus ring.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "ui/foundation/icons.h"
#include "ui/tv/tv_focusable.h"
#include "ui/tv/tv_look.h"

namespace ostrel::ui {

struct TvButtonOptions {
  std::optional<Icon> icon = std::nullopt;
  bool autofocus = false;
  TvButtonStyle style = TvButtonStyle::primary;
  bool expand = false;  // fill the width, content centred
  bool busy = false;
  int height = 60;      // 60 ordinary, 52 device rows, 64 retry, 80 connect
  QString key = {};     // the object name
};

class TvButton : public TvFocusable {
  Q_OBJECT

 public:
  static constexpr int kPadding = 28;
  static constexpr int kIconSize = 26;
  static constexpr int kSpinnerSize = 22;
  static constexpr int kGap = 12;
  static constexpr int kLabelSize = 20;

  TvButton(const QString& label, std::function<void()> action, TvButtonOptions options = {},
           QWidget* parent = nullptr);

  const QString& label() const { return _label; }
  TvButtonStyle style() const { return _options.style; }
  bool busy() const { return _options.busy; }
  void setBusy(bool busy);
  void setLabel(const QString& label);
  void setStyle(TvButtonStyle style);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  void paintFace(QPainter& painter, const QRectF& face, bool focused) const;
  QFont labelFont() const;

  QString _label;
  std::function<void()> _pressed;
  TvButtonOptions _options;
  QVariantAnimation _spin;
};

}  // namespace ostrel::ui
