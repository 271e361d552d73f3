// Looks the sign-in screens share: the page's light-blue gradient, text in a
// given size, weight, colour and line height, and the accent gradient button.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

namespace ostrel::ui {

class Spinner;

namespace signInColors {
inline constexpr QRgb gradientTop = 0xFFCDEAF5;  // light blue at the top of the sign-in pages
inline constexpr QRgb accentLight = 0xFF37CFA9;  // the accent gradient's far end
}  // namespace signInColors

// Paints the sign-in pages' background on `widget`: a vertical gradient from
// light blue at the top to the page colour at the bottom.
void paintSignInGradient(QWidget* widget);

// Word-wrapped text named `key`, read as written (never markup), in `px`,
// `weight` and `colour`, with the given line height (1.0: the font's own).
QLabel* signInText(const QString& key, const QString& text, qreal px, int weight, QRgb colour,
                   qreal lineHeight = 1.0, Qt::Alignment alignment = Qt::AlignHCenter, QWidget* parent = nullptr);
// Takes every item out of `layout`; their widgets leave the widget tree at
// once (a button may be clearing the layout from its own click) and are
// deleted later.
void clearLayout(QLayout* layout);

// Sets the text of a label made by signInText, keeping its look.
void setSignInText(QLabel* label, const QString& text);

// A scroll area for a page of wrapped texts: the page keeps the area's width
// and takes the height its layout needs at that width (at least the area's),
// again whenever its layout changes. No bar: it scrolls by the wheel, so the
// texts never wrap anew when a bar comes or goes.
class PageScroll : public QScrollArea {
 public:
  explicit PageScroll(QWidget* parent = nullptr);
  // Takes `page` as the scrolled widget.
  void setPage(QWidget* page);
  // Fits the page again; its owner calls it after changing what it shows.
  void refit();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

};

// A status line: a small spinner 8 before its text in reading order (to its
// right, right to left), the two centred as one; a text too long for one line
// wraps beside the spinner.
class SpinnerStatus : public QWidget {
 public:
  SpinnerStatus(const QString& key, int spinnerSize, qreal stroke, QWidget* parent = nullptr);
  void setText(const QString& text);
  void setSpinning(bool spinning);
  QLabel* label() const { return _label; }
  Spinner* spinner() const { return _spinner; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int lead() const;
  QLabel* _label;
  Spinner* _spinner;
};

// The full-width main button: a horizontal gradient of the accent colour,
// rounded, a white bold label, or a small white spinner while busy.
class AccentGradientButton : public QPushButton {
 public:
  static constexpr int kHeight = 54;
  static constexpr int kRadius = 16;

  AccentGradientButton(const QString& label, QWidget* parent = nullptr);
  // While busy the label gives way to the spinner.
  void setBusy(bool busy);
  bool isBusy() const { return _busy; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  Spinner* _spinner;
  bool _busy = false;
};

}  // namespace ostrel::ui
