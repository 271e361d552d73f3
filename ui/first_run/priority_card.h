// One answer of "What matters to you?": its emoji, its label and, at the end,
// an empty circle or, when selected, a filled check; a selected card is
// highlighted in green, the change eased over 150 ms. A click asks for the
// other state (toggled); the owner sets it. Object name
// "first-run-priority-<key>", with "emoji", "name" and "indicator" inside.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QVariantAnimation>

class QLabel;

namespace ostrel::ui {

class PriorityCardButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kAnimationMs = 150;
  static constexpr QRgb kSelectedFill = 0xFFE3F6F0;
  static constexpr QRgb kSelectedBorder = 0xFF19B895;
  static constexpr QRgb kBorder = 0xFFE4EDF3;

  PriorityCardButton(const QString& key, const QString& emoji, const QString& label, bool selected,
                     QWidget* parent = nullptr);

  const QString& key() const { return _key; }
  bool selected() const { return _selected; }
  void setSelected(bool selected);
  QLabel* emojiLabel() const { return _emoji; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showIndicator();

  QString _key;
  bool _selected;
  double _highlight;  // 0 plain … 1 selected
  QLabel* _emoji;
  QLabel* _indicator;
  QVariantAnimation _change;
};

}  // namespace ostrel::ui
