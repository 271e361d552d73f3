// The main button of the full-page prompts and the first-run pages: a
// horizontal gradient of the accent greens under a soft green shadow with a
// white label, 54 high; disabled, flat light grey with a grey label and no
// shadow (and, being disabled, it does nothing).
#pragma once

#include <QColor>
#include <QPushButton>

namespace ostrel::ui {

class GradientButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr QRgb kFrom = 0xFF19B895;
  static constexpr QRgb kTo = 0xFF37CFA9;
  static constexpr QRgb kDisabledFill = 0xFFE3E9EE;
  static constexpr QRgb kDisabledText = 0xFF97A8B6;
  static constexpr int kHeight = 54;
  static constexpr int kRadius = 16;

  explicit GradientButton(const QString& label, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostrel::ui
