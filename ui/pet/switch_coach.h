// The one-time coach bubble that points at the change-server ring: a dark
// bubble 210 px wide hanging below the ring, its top right corner 4 px right
// of and 8 px below the ring's bottom right corner, with a small diamond
// pointing up at it; mirrored right to left, where the ring stands at the
// row's left end (its top left corner 4 px left of and 8 px below the ring's
// bottom left corner). It lies in the navigator's overlay and follows the
// ring as the page scrolls.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;

namespace ostrel::ui {

class SwitchCoach : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 210;
  static constexpr int kRadius = 14;
  static constexpr QRgb kColor = 0xFF22364A;
  static constexpr QRgb kSymbolColor = 0xFF5CF2C0;
  // How far the bubble reaches past the ring's end (its right side, its left right to left).
  static constexpr int kRightOfAnchor = 4;
  static constexpr int kBelowAnchor = 8;
  // How far the diamond reaches above the bubble (half its diagonal).
  static constexpr int kDiamondRise = 6;

  // `text` is split at each "↻", drawn in bright green bold; `onTap` runs on a
  // press on the bubble. `parent` is the navigator, whose coordinates it takes.
  SwitchCoach(QWidget* anchor, const QString& text, std::function<void()> onTap, QWidget* parent);

  // The bubble without the diamond, in the coach's coordinates.
  QRect bubbleRect() const;
  QLabel* label() const { return _label; }
  // Places the coach under the anchor again.
  void follow();

  // The rich text of `text` with every "↻" in green bold.
  static QString richText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> _anchor;
  std::function<void()> _onTap;
  QLabel* _label;
};

}  // namespace ostrel::ui
