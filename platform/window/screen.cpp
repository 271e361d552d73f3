/*
 * Answers monitor questions for the window code through a replaceable Screen. QtScreen asks Qt's
 * screen list; FakeScreen returns fixed values and logs each DPI query. One process-wide shared
 * pointer holds the installed screen. CurrentScreen returns it, or a static QtScreen when none is
 * installed. SetScreen replaces it, and ScopedScreen saves the previous pointer and puts it back
 * on destruction, so nested scopes unwind in reverse order.
 */
#include "platform/window/screen.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <cmath>
#include <limits>

namespace ostrel::platform::window {
namespace {

// A function-local static, so the holder is built on first use.
std::shared_ptr<Screen>& Installed() {
  static std::shared_ptr<Screen> screen;
  return screen;
}

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

// Right is left plus width: QRect(10, 20, 30, 40) becomes Rect{10, 20, 40, 60}.
Rect FromQRect(const QRect& r) { return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

long long DistanceSquared(const QRect& area, const QPoint& p) {
  // right() and bottom() are the last pixels inside, so a point on them is at distance 0. For
  // point (0, 0) and an area spanning x 100..199, y 0..99, dx is 100 and dy is 0, giving 10000.
  // The squares are taken in long long so large gaps do not overflow int.
  const long long dx = p.x() < area.left() ? area.left() - p.x() : (p.x() > area.right() ? p.x() - area.right() : 0);
  const long long dy = p.y() < area.top() ? area.top() - p.y() : (p.y() > area.bottom() ? p.y() - area.bottom() : 0);
  return dx * dx + dy * dy;
}

}  // namespace

unsigned QtScreen::DpiNearestPoint(Point point) const {
  // Without a Qt GUI application there are no screens to ask, so 96 (no scaling) is returned.
  if (qGuiApp == nullptr) return 96;
  QScreen* nearest = nullptr;
  long long best = std::numeric_limits<long long>::max();
  for (QScreen* s : QGuiApplication::screens()) {
    const long long d = DistanceSquared(s->geometry(), QPoint(point.x, point.y));
    // Strict less-than keeps the earlier screen in Qt's list on a tie, such as a point inside two
    // overlapping screens.
    if (d < best) {
      best = d;
      nearest = s;
    }
  }
  if (nearest == nullptr) return 96;
  const double dpi = nearest->logicalDotsPerInch();
  // Rounded to the nearest whole value, so 143.6 becomes 144; anything below 1 falls back to 96.
  return dpi >= 1.0 ? static_cast<unsigned>(std::lround(dpi)) : 96;
}

std::optional<Rect> QtScreen::WorkAreaFor(const Rect& window) const {
  if (qGuiApp == nullptr) return std::nullopt;
  const QRect rect = ToQRect(window);
  QScreen* holder = nullptr;
  long long bestArea = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect common = s->geometry().intersected(rect);
    const long long area = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
    // Screens without overlap stay at 0 and never beat bestArea, so only a screen sharing some
    // area is chosen; on a tie the earlier one wins.
    if (area > bestArea) {
      bestArea = area;
      holder = s;
    }
  }
  // A window on no screen falls back to the primary one, which may itself be missing.
  if (holder == nullptr) holder = QGuiApplication::primaryScreen();
  if (holder == nullptr) return std::nullopt;
  // availableGeometry is the part of the screen left free by panels and docks.
  return FromQRect(holder->availableGeometry());
}

unsigned FakeScreen::DpiNearestPoint(Point point) const {
  // dpiQueries_ is mutable so this const method can log the point for tests to read.
  dpiQueries_.push_back(point);
  return dpi_;
}

std::optional<Rect> FakeScreen::WorkAreaFor(const Rect&) const { return workArea_; }

const Screen& CurrentScreen() {
  static const QtScreen qtScreen;
  const auto& installed = Installed();
  return installed ? *installed : static_cast<const Screen&>(qtScreen);
}

void SetScreen(std::shared_ptr<Screen> screen) { Installed() = std::move(screen); }

// previous_ copies the installed pointer before SetScreen replaces it; when that copy is null,
// destruction brings back the QtScreen.
ScopedScreen::ScopedScreen(std::shared_ptr<Screen> screen) : previous_(Installed()) {
  SetScreen(std::move(screen));
}

ScopedScreen::~ScopedScreen() { SetScreen(std::move(previous_)); }

}  // namespace ostrel::platform::window
