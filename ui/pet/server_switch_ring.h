// The round change-server control: a 40 px circle, light green with a green
// border when it takes taps, light grey with a grey border when not, its look
// moving between the two over 200 ms; inside a refresh icon, or a small
// spinner while a switch runs. Announced as a button with its label.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

namespace ostrel::ui {

class CircularProgressRing;

class ServerSwitchRing : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kDiameter = 40;
  static constexpr int kIconSize = 22;
  static constexpr int kSpinnerSize = 18;
  static constexpr int kLookMs = 200;

  struct Look {
    QColor fill, border, icon;
  };
  static Look enabledLook();
  static Look disabledLook();

  explicit ServerSwitchRing(QWidget* parent = nullptr);

  // `enabled`: takes taps; `busy`: the spinner in place of the icon.
  void setState(bool enabled, bool busy, const QString& label);
  bool busy() const { return _busy; }
  // Moves the look from `amount` to the current state's (a ring that takes
  // over from one that was shown keeps its look going).
  void continueFrom(double amount);
  // 0 disabled … 1 enabled, moving over kLookMs.
  double lookAmount() const { return _amount; }
  Look look() const;
  CircularProgressRing* spinner() const { return _spinner; }

  QSize sizeHint() const override { return {kDiameter, kDiameter}; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QVariantAnimation _look;
  CircularProgressRing* _spinner;
  double _amount = 0;
  bool _busy = false;
};

}  // namespace ostrel::ui
