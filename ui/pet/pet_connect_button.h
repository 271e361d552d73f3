// The home screen's round connect button: a 164 px circle whose look (idle
// gradient with a glow, or flat when on or busy) changes over 300 ms, with a
// power icon above a one-line label.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

class QGraphicsDropShadowEffect;

namespace ostrel::ui {

class PetConnectButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kDiameter = 164;
  static constexpr int kIconSize = 43;
  static constexpr int kLookMs = 300;

  // The two looks, in their layout numbers.
  struct Look {
    QColor fillTopLeft, fillBottomRight;
    QColor border;
    double borderWidth = 0;
    QColor glow;  // transparent: none
    double glowOffsetY = 0, glowBlur = 0;
    QColor content;  // icon and label
  };
  static Look idleLook();
  static Look onLook();

  explicit PetConnectButton(QWidget* parent = nullptr);

  // `on`: connected or blocked; `busy`: connecting or disconnecting. The look
  // moves toward the new state; the label changes at once.
  void setState(bool on, bool busy, const QString& label);
  bool busy() const { return _busy; }
  // 0 idle … 1 on or busy, moving over kLookMs.
  double lookAmount() const { return _amount; }
  // The look painted now.
  Look look() const;
  QGraphicsDropShadowEffect* glow() const { return _glow; }

  QSize sizeHint() const override { return {kDiameter, kDiameter}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void applyGlow();

  QVariantAnimation _look;
  QGraphicsDropShadowEffect* _glow = nullptr;
  double _amount = 0;
  bool _flat = false;
  bool _busy = false;
};

}  // namespace ostrel::ui
