#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/window/geometry.h"

namespace ostrel::platform::window {

// What the window code needs to know about monitors: their DPI and the part of
// them that is free of panels and docks.
class Screen {
 public:
  virtual ~Screen() = default;
  // DPI of the monitor nearest to a point (96 means no scaling).
  virtual unsigned DpiNearestPoint(Point point) const = 0;
  // Work area of the monitor that holds most of the rectangle, or of the
  // primary monitor when the rectangle lies on none; empty when unknown.
  virtual std::optional<Rect> WorkAreaFor(const Rect& window) const = 0;
};

// The screens Qt knows. Qt already applies each screen's device pixel ratio,
// so the DPI reported here is the remaining scale on top of that (96 on an
// unscaled desktop).
class QtScreen : public Screen {
 public:
  unsigned DpiNearestPoint(Point point) const override;
  std::optional<Rect> WorkAreaFor(const Rect& window) const override;
};

// One monitor with fixed values, for tests.
class FakeScreen : public Screen {
 public:
  FakeScreen(unsigned dpi, std::optional<Rect> workArea) : dpi_(dpi), workArea_(workArea) {}
  unsigned DpiNearestPoint(Point point) const override;
  std::optional<Rect> WorkAreaFor(const Rect& window) const override;

  void SetDpi(unsigned dpi) { dpi_ = dpi; }
  // The points asked about, in order.
  const std::vector<Point>& dpiQueries() const { return dpiQueries_; }

 private:
  unsigned dpi_;
  std::optional<Rect> workArea_;
  mutable std::vector<Point> dpiQueries_;
};

// The screen the window calls consult; QtScreen unless replaced.
const Screen& CurrentScreen();
// Replaces the screen for the process (null restores QtScreen). Main thread only.
void SetScreen(std::shared_ptr<Screen> screen);

// Installs a screen for the life of the object, then restores the previous one.
class ScopedScreen {
 public:
  explicit ScopedScreen(std::shared_ptr<Screen> screen);
  ~ScopedScreen();
  ScopedScreen(const ScopedScreen&) = delete;
  ScopedScreen& operator=(const ScopedScreen&) = delete;

 private:
  std::shared_ptr<Screen> previous_;
};

}  // namespace ostrel::platform::window
