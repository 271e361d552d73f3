// The cartoon style's own controls: a filled mint button, an outlined button
// and a text-only ghost button, each painting itself; a text that shrinks
// until it fits its lines; and a holder that reports when its panel changes
// size. A button without an action is disabled; each presents itself to
// accessibility as one button with its label.
//
//   auto* next = new ToonMintButton({.label = t.v3OnbNext(), .action = [this] { advance(); },
//                                    .fontSize = m.button(), .minHeight = m.slideNextHeight(), .radius = 22});
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <optional>

#include "ui/foundation/icons.h"
#include "ui/theme/toon_style.h"

class QVariantAnimation;

namespace ostrel::ui {

// A font of `px` logical pixels (fractions kept) and `weight`, from the
// platform's default family.
QFont toonFont(double px, int weight);

// The mint and outline buttons' shared part: the action, the busy spinner and
// the press feedback (the button shrinks to pressedScale() while a pointer
// holds it and springs back on toonCurves::overshoot over kPressDuration; never
// with reduced motion).
class ToonPressButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kPressDuration = 470;

  // Runs on a tap; none disables the button.
  void setAction(std::function<void()> action);
  void setBusy(bool busy);
  bool busy() const { return _busy; }
  // Whether a pointer holds the button down.
  bool pressedLook() const { return _pressed; }
  // The scale it is drawn at now.
  double scale() const { return _scale; }
  double pressedScale() const { return _pressedScale; }
  QVariantAnimation* scaleAnimation() const { return _animation; }

 protected:
  ToonPressButton(double pressedScale, QWidget* parent);
  void setPressed(bool pressed);
  // Paints the spinner's arc in `box`, its start turned with the time.
  void paintSpinner(QPainter& painter, const QRectF& box, const QColor& colour, double stroke) const;
  void changeEvent(QEvent* event) override;

 private:
  std::function<void()> _action;
  bool _busy = false;
  bool _pressed = false;
  double _pressedScale;
  double _scale = 1.0;
  QVariantAnimation* _animation;
  QVariantAnimation* _spin;
};

class ToonMintButton final : public ToonPressButton {
  Q_OBJECT

 public:
  struct Spec {
    QString label{};
    std::function<void()> action{};  // none: disabled
    double fontSize = 16;
    double minHeight = 56;
    double radius = 20;
    bool busy = false;
  };
  static constexpr double kPressedScale = 0.96;
  static constexpr double kDisabledOpacity = 0.55;

  explicit ToonMintButton(Spec spec, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Spec _spec;
};

class ToonOutlineButton final : public ToonPressButton {
  Q_OBJECT

 public:
  struct Spec {
    QString label{};
    std::function<void()> action{};  // none: disabled
    ToonPalette palette{};
    double fontSize = 15;
    std::optional<Icon> icon{};
    double minHeight = 52;
    bool busy = false;
  };
  static constexpr double kPressedScale = 0.97;
  static constexpr double kRadius = 18;

  explicit ToonOutlineButton(Spec spec, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor labelColour() const;
  Spec _spec;
};

// A text-only button: no press scaling, a faint ripple clipped to radius 16
// while pressed, at least 48 high.
class ToonGhostButton final : public QAbstractButton {
  Q_OBJECT

 public:
  struct Spec {
    QString label{};
    std::function<void()> action{};  // none: disabled
    QColor colour{};
    double fontSize = 17;
    double horizontalPadding = 12;
  };
  static constexpr int kMinHeight = 48;

  explicit ToonGhostButton(Spec spec, QWidget* parent = nullptr);

  void setAction(std::function<void()> action);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Spec _spec;
};

// A text in one style. Without a line limit it is a plain wrapped text; with
// one it shrinks from the style's size by 1 at a time until it fits that many
// lines at its width (down to 0.6 × the size), then cuts with an ellipsis.
class FitText final : public QWidget {
  Q_OBJECT

 public:
  // `size` is the style's font size in logical pixels; none reads as 14.
  FitText(QString text, QFont style, std::optional<double> size, QColor colour, std::optional<int> maxLines,
          QWidget* parent = nullptr);

  struct Choice {
    double size;
    bool fits;
  };
  // The size `text` in `style` takes at `width` within `maxLines`; `tried`
  // hears every size laid out.
  static Choice choose(const QString& text, const QFont& style, std::optional<double> size, double width,
                       int maxLines, const std::function<void(double)>& tried = {});

  void setText(const QString& text);
  QString text() const { return _text; }
  // The size chosen at the current width.
  double shownSize() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont fontAt(double size) const;

  QString _text;
  QFont _style;
  std::optional<double> _size;
  QColor _colour;
  std::optional<int> _maxLines;
};

// Holds `child` and calls `onResize` each time the child changes size.
class PanelSizeWatch final : public QWidget {
  Q_OBJECT

 public:
  PanelSizeWatch(std::function<void()> onResize, QWidget* child, QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> _onResize;
};

}  // namespace ostrel::ui
