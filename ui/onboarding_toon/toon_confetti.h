// The confetti burst when the connection is protected: 36 pieces fly out from
// the top centre, fall and fade, 1.8 s in all.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRandomGenerator>
#include <QWidget>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace ostrel::ui {

inline constexpr int kToonConfettiMs = 1800;
inline constexpr int kToonConfettiPieces = 36;

class ToonConfetti final : public QWidget {
  Q_OBJECT

 public:
  struct Piece {
    QColor color;
    double dx, dy;  // flight, points
    double rz;      // spin, degrees
    double delay;   // seconds
    double w, h;    // size, points
  };
  struct Placement {
    QPointF centre;
    double rotation;  // degrees
    double opacity;
  };

  // 36 pieces from `random`, six draws each, colours in turn.
  static std::vector<Piece> makePieces(QRandomGenerator& random);
  // Where a piece is at controller value `v` in an area `width` wide; none
  // while it has not started or is done.
  static std::optional<Placement> placementAt(const Piece& piece, double v, double width, double s);

  // `random` seeds the pieces (tests); a fresh source otherwise.
  explicit ToonConfetti(double s, QWidget* parent = nullptr, std::optional<quint32> seed = std::nullopt);

  QVariantAnimation* animation() const { return _animation; }
  const std::vector<Piece>& pieces();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double _s;
  std::optional<quint32> _seed;
  std::vector<Piece> _pieces;  // made once, when first needed
  QVariantAnimation* _animation;
};

}  // namespace ostrel::ui
