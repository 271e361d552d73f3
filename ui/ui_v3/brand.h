// The brand colours of the alternative skin, a theme extension that no theme
// of this build installs.
#pragma once

#include <QColor>
#include <array>
#include <cstddef>

namespace ostrel::ui {

class BrandColors {
 public:
  // The eleven colours, in their fixed order.
  enum Role : std::size_t {
    primary,
    primaryMuted,
    accent,
    background,
    surface,
    surfaceMuted,
    outline,
    textPrimary,
    textSecondary,
    success,
    danger,
    roleCount,
  };
  using Colors = std::array<QColor, roleCount>;

  BrandColors(bool dark, Colors colors) : _dark(dark), _colors(colors) {}

  bool dark() const { return _dark; }
  const QColor& color(Role role) const { return _colors[role]; }
  const Colors& colors() const { return _colors; }

  // This one when `other` is none; else the other's flag from t ≥ 0.5 (or a t
  // that is no number) and every colour blended linearly at t.
  BrandColors lerp(const BrandColors* other, double t) const;

  bool operator==(const BrandColors&) const = default;

 private:
  bool _dark;
  Colors _colors;
};

}  // namespace ostrel::ui
