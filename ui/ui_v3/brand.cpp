#include "ui/ui_v3/brand.h"

#include <algorithm>
#include <cmath>

namespace ostrel::ui {
namespace {

int blendChannel(int from, int to, double t) {
  const double value = from + (to - from) * t;
  return static_cast<int>(std::clamp(std::round(value), 0.0, 255.0));
}

QColor blend(const QColor& from, const QColor& to, double t) {
  return QColor(blendChannel(from.red(), to.red(), t), blendChannel(from.green(), to.green(), t),
                blendChannel(from.blue(), to.blue(), t), blendChannel(from.alpha(), to.alpha(), t));
}

}  // namespace

BrandColors BrandColors::lerp(const BrandColors* other, double t) const {
  if (other == nullptr) return *this;
  // A t that is no number takes the other side whole, colours as well as the flag.
  const double at = std::isnan(t) ? 1.0 : t;
  Colors colors;
  for (std::size_t i = 0; i < roleCount; ++i) colors[i] = blend(_colors[i], other->_colors[i], at);
  return BrandColors(std::isnan(t) || t >= 0.5 ? other->_dark : _dark, colors);
}

}  // namespace ostrel::ui
