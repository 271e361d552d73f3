/*
 * Wraps one native top-level window per object on the platform window layer. Objects are counted
 * process-wide. The window class is registered on the first OpenWindow and unregistered when a
 * window closes or is destroyed while no objects remain. WindowProcedure binds each native window
 * to its object on the creation message and routes later messages to the virtual
 * HandleWindowMessage, whose Destroy branch clears the handle and may end the loop; subclasses
 * hook in through OnWindowCreated and OnWindowDestroyed.
 */
#include "runner/win32_window.h"

#include <algorithm>

namespace ostrel::runner {
namespace {

// Counts constructed objects, open or not, so the class outlives closed windows whose objects
// still exist.
int liveCount = 0;
bool classRegistered = false;

// Truncates toward zero: 10 at factor 1.25 gives 12.5, which is stored as 12.
int Scale(int value, double factor) { return static_cast<int>(value * factor); }

}  // namespace

Win32Window::Win32Window() { ++liveCount; }

// The count drops first so the unregister check in CloseWindow sees zero when this is the last
// object.
Win32Window::~Win32Window() {
  --liveCount;
  CloseWindow();
}

int Win32Window::LiveCount() { return liveCount; }

bool Win32Window::IsClassRegistered() { return classRegistered; }

void Win32Window::UnregisterClassIfUnused() {
  if (liveCount == 0 && classRegistered) {
    win::UnregisterWindowClass(kWindowClassName);
    classRegistered = false;
  }
}

bool Win32Window::OpenWindow(const std::string& title, const Point& origin, const Size& size) {
  // Reopening destroys any window this object already had.
  CloseWindow();

  if (!classRegistered) {
    win::WindowClass windowClass;
    windowClass.name = kWindowClassName;
    windowClass.style = win::kClassHorizontalRedraw | win::kClassVerticalRedraw;
    windowClass.procedure = &Win32Window::WindowProcedure;
    windowClass.iconResource = kIconResource;
    windowClass.cursor = win::Cursor::Arrow;
    win::RegisterWindowClass(windowClass);
    classRegistered = true;
  }

  // The DPI of the monitor at the unscaled origin is divided by the 96 baseline. At 120 the factor
  // is 1.25, so 420 by 720 becomes 525 by 900.
  const double factor = win::DpiForPoint(win::Point{origin.x, origin.y}) / 96.0;
  // window_ is set by WindowProcedure during creation, not from this return value. The style does
  // not show the window.
  win::WindowHandle window =
      win::CreateTopLevelWindow(kWindowClassName, title, win::kStyleOverlappedWindow, Scale(origin.x, factor),
                                Scale(origin.y, factor), Scale(size.width, factor), Scale(size.height, factor), this);
  if (window == nullptr) return false;

  ApplyCaptionColors(window);
  return OnWindowCreated();
}

void Win32Window::CloseWindow() {
  OnWindowDestroyed();
  if (window_ != nullptr) {
    win::WindowHandle window = window_;
    // Cleared before DestroyWindow so GetHandle reports nullptr while the destruction messages
    // run.
    window_ = nullptr;
    win::DestroyWindow(window);
  }
  UnregisterClassIfUnused();
}

void Win32Window::AttachContentView(win::WindowHandle content) {
  content_ = content;
  win::SetParentWindow(content, window_);
  win::MoveChildWindow(content, GetClientArea(), true);
  win::SetFocus(content);
}

void Win32Window::RevealWindow() { win::ShowWindow(window_, win::ShowCommand::ShowNormal); }

void Win32Window::CenterOnPrimaryWorkArea() {
  // A missing handle, frame or work area leaves the window where it is.
  if (window_ == nullptr) return;
  const auto frame = win::GetWindowRect(window_);
  if (!frame) return;
  const auto area = win::CurrentScreen().WorkAreaFor(*frame);
  if (!area) return;
  // Shrinks to the work area, then centres. A 630 by 1080 frame in a 1080 by 600 area becomes 630
  // by 600 at x 225, y 0.
  const int width = std::min(frame->width(), area->width());
  const int height = std::min(frame->height(), area->height());
  const int x = area->left + (area->width() - width) / 2;
  const int y = area->top + (area->height() - height) / 2;
  win::SetWindowPosition(window_, win::Rect{x, y, x + width, y + height}, win::kNoZOrder | win::kNoActivate);
}

void Win32Window::ApplyCaptionColors(win::WindowHandle window) {
  win::SetCaptionAttribute(window, kUseImmersiveDarkMode, 0);
  win::SetCaptionAttribute(window, kCaptionColor, kCaptionColorValue);
  win::SetCaptionAttribute(window, kTextColor, kTextColorValue);
}

win::Rect Win32Window::GetClientArea() const { return win::GetClientRect(window_); }

win::LResult Win32Window::WindowProcedure(win::WindowHandle window, win::Message message, win::WParam wParam,
                                          win::LParam lParam) {
  if (message == win::Message::NcCreate) {
    auto* self = reinterpret_cast<Win32Window*>(lParam);
    // lParam is read as the object handed to CreateTopLevelWindow. Storing it lets later messages
    // find their object.
    win::SetWindowUserData(window, self);
    // Non-client DPI scaling is Qt's on this desktop; nothing to turn on.
    if (self != nullptr) self->window_ = window;
    return win::DefaultWindowProcedure(window, message, wParam, lParam);
  }
  if (auto* self = static_cast<Win32Window*>(win::GetWindowUserData(window))) {
    return self->HandleWindowMessage(window, message, wParam, lParam);
  }
  return win::DefaultWindowProcedure(window, message, wParam, lParam);
}

win::LResult Win32Window::HandleWindowMessage(win::WindowHandle window, win::Message message, win::WParam wParam,
                                              win::LParam lParam) {
  switch (message) {
    case win::Message::Destroy:
      window_ = nullptr;
      OnWindowDestroyed();
      UnregisterClassIfUnused();
      // Only windows with exit-on-close end the loop, and they post code 0.
      if (exitOnClose_) win::PostQuitMessage(0);
      return 0;
    case win::Message::Size:
      if (content_) win::MoveChildWindow(content_, GetClientArea(), true);
      return 0;
    case win::Message::Activate:
      if (content_) win::SetFocus(content_);
      return 0;
    case win::Message::DpiChanged: {
      // The suggested rectangle in lParam is applied as given; a null one is ignored.
      if (const auto* suggested = reinterpret_cast<const win::Rect*>(lParam)) {
        win::SetWindowPosition(window, *suggested, win::kNoZOrder | win::kNoActivate);
      }
      return 0;
    }
    case win::Message::ColorizationChanged:
      ApplyCaptionColors(window);
      return 0;
    default:
      return win::DefaultWindowProcedure(window, message, wParam, lParam);
  }
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroyed() {}

}  // namespace ostrel::runner
