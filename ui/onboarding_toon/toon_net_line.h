// The country step's network line: a faint capsule holding the pulsing dot
// and one line about the network, coloured by the finding. A new finding
// cross-fades its text over 300 ms.
#pragma once

#include <QColor>
#include <QWidget>

#include "ui/foundation/time_source.h"
#include "ui/onboarding_toon/onboarding_network_line.h"
#include "ui/theme/toon_style.h"

class QLabel;
class QVariantAnimation;

namespace ostrel::ui {

class ToonNetDot;

class ToonNetLine final : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kSafeGreen = 0xFF34C759;
  static constexpr int kFadeMs = 300;

  // `text` is netText of the line.
  ToonNetLine(OnboardingNetworkLine line, const QString& text, ToonPalette palette, double textScale,
              TimeSource& time = TimeSource::system(), QWidget* parent = nullptr);

  // A new finding cross-fades; the same finding only takes the text.
  void setLine(OnboardingNetworkLine line, const QString& text);

  OnboardingNetworkFinding finding() const { return _line.finding(); }
  QString text() const;
  QColor dotColour() const;
  QColor textColour() const;
  ToonNetDot* dot() const { return _dot; }
  QVariantAnimation* textFade() const { return _fade; }

  // As wide as the text on one line; narrower, the text wraps and the line
  // grows to hold it.
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void style(QLabel* label) const;

  OnboardingNetworkLine _line;
  ToonPalette _palette;
  double _fontSize;
  QColor _oldColour;
  ToonNetDot* _dot;
  QLabel* _text;
  QLabel* _oldText;
  QVariantAnimation* _fade;
};

}  // namespace ostrel::ui
