// The cartoon consent sheet: what the application collects, with the terms
// and the privacy policy, closed with "Cancel" or "Accept and continue".
#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "ui/theme/toon_style.h"

class QScrollArea;
class QVBoxLayout;

namespace ostrel::ui {

class ToonConsentSheet final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kHeightFactor = 0.92;

  // `bottomInset`: the view padding's bottom, which the accept button keeps
  // clear of (at least 14, plus 4).
  explicit ToonConsentSheet(ToonPalette palette, double bottomInset = 0, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;

 private:
  void build();

  ToonPalette _palette;
  double _bottomInset;
  QWidget* _top = nullptr;
  QScrollArea* _scroll = nullptr;
  QWidget* _body = nullptr;
  QWidget* _footer = nullptr;
};

// Opens the sheet over the navigator of `context`: true when the user
// accepted; false for "Cancel", the barrier or the back action.
QCoro::Task<bool> showToonConsentSheet(QWidget* context, ToonPalette palette);

}  // namespace ostrel::ui
