// The focus wrapper of every TV control: it takes part in the arrows' focus
// moves, runs its action on select (Return, Enter, Space, Select) or a click,
// and shows the focus: a 3 px white ring and a glow of the light accent at
// 45 % around the face, the whole control scaled up, all eased over 140 ms.
// The face is painted by the caller, clipped to the rounded rectangle. With
// no action the control is inert but still takes the focus.
#pragma once

#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace ostrel::ui {

struct TvFocusableOptions {
  bool autofocus = false;
  qreal radius = 18;
  qreal focusScale = 1.05;
  QString accessibleName;
};

class TvFocusable : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kAnimationMs = 140;
  static constexpr int kRing = 3;
  static constexpr qreal kGlowBlur = 22;
  // Room around the face for the ring, the glow and the scale.
  static constexpr int kMargin = 16;

  // Paints the face into `face` (already clipped); `focused` is the stored flag.
  using FacePainter = std::function<void(QPainter& painter, const QRectF& face, bool focused)>;

  TvFocusable(FacePainter face, std::function<void()> action, TvFocusableOptions options, QWidget* parent = nullptr);

  bool focused() const { return _focused; }
  // 0 unfocused … 1 focused, as the animation stands.
  qreal focusProgress() const { return _progress; }
  // The face's rectangle inside the widget (the control without its margin).
  QRect faceRect() const { return rect().adjusted(kMargin, kMargin, -kMargin, -kMargin); }
  void setAction(std::function<void()> action) { _action = std::move(action); }
  bool hasAction() const { return static_cast<bool>(_action); }

 protected:
  // For controls that paint their own face (set before the first paint).
  void setFacePainter(FacePainter face) { _face = std::move(face); }
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void setFocused(bool focused);
  void activate();

  FacePainter _face;
  std::function<void()> _action;
  TvFocusableOptions _options;
  bool _focused = false;  // the state: the focused flag
  bool _autofocusDone = false;
  qreal _progress = 0;
  QVariantAnimation _ease;
};

}  // namespace ostrel::ui
