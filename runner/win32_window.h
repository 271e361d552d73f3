#pragma once

// The desktop program's top-level window: class registration, creation scaled
// to the monitor's DPI, caption colours, centring, and the routing of the
// window's messages to the object.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "platform/window/window.h"

namespace ostrel::runner {

namespace win = ostrel::platform::window;

class Win32Window {
 public:
  struct Point {
    int x = 0;
    int y = 0;
  };
  struct Size {
    int width = 0;
    int height = 0;
  };

  static constexpr char kWindowClassName[] = "ENGINE_RUNNER_WIN32_WINDOW";
  static constexpr int kIconResource = 101;

  // Caption attributes and their fixed values (colours as red | green << 8 | blue << 16).
  static constexpr unsigned kUseImmersiveDarkMode = 20;
  static constexpr unsigned kCaptionColor = 35;
  static constexpr unsigned kTextColor = 36;
  static constexpr std::uint32_t kCaptionColorValue = 0xE8D5A9;
  static constexpr std::uint32_t kTextColorValue = 0x4A3622;

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the hidden window at origin and size (unscaled units) scaled by
  // the DPI of the monitor nearest the origin. False when the window cannot be
  // made or OnWindowCreated refuses.
  bool OpenWindow(const std::string& title, const Point& origin, const Size& size);
  void CloseWindow();
  void AttachContentView(win::WindowHandle content);
  void SetExitOnClose(bool exitOnClose) { exitOnClose_ = exitOnClose; }
  void RevealWindow();
  void CenterOnPrimaryWorkArea();
  static void ApplyCaptionColors(win::WindowHandle window);

  win::WindowHandle GetHandle() const { return window_; }
  win::WindowHandle GetContentHandle() const { return content_.data(); }
  win::Rect GetClientArea() const;

  // Process-wide state of the class.
  static int LiveCount();
  static bool IsClassRegistered();

  // The class's window procedure.
  static win::LResult WindowProcedure(win::WindowHandle window, win::Message message, win::WParam wParam,
                                      win::LParam lParam);

 protected:
  virtual win::LResult HandleWindowMessage(win::WindowHandle window, win::Message message, win::WParam wParam,
                                           win::LParam lParam);
  virtual bool OnWindowCreated();
  virtual void OnWindowDestroyed();

 private:
  static void UnregisterClassIfUnused();

  win::WindowHandle window_ = nullptr;
  // Followed, not owned: the content goes with its engine.
  QPointer<QWidget> content_;
  bool exitOnClose_ = false;
};

}  // namespace ostrel::runner
