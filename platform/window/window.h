#pragma once

// The few window-system calls the desktop program makes, over Qt Widgets.
// A top-level window belongs to a registered class whose procedure receives
// the window's events as messages; everything runs on the GUI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window/geometry.h"
#include "platform/window/screen.h"

class QWidget;

namespace ostrel::platform::window {

// A window: a top-level window made here, or any widget used as a child.
using WindowHandle = QWidget*;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

enum class Message : unsigned {
  NcCreate,             // first message; LParam is the creation parameter
  Destroy,              // the window is being destroyed
  Size,                 // WParam a SizeKind, LParam MakeSizeParam(client width, height)
  Move,                 // LParam MakeSizeParam(x, y) of the client area
  Activate,             // WParam kActive or kInactive
  Close,                // the user asks to close; the default procedure destroys
  DpiChanged,           // WParam the new DPI, LParam a const Rect* suggested outer rectangle
  ColorizationChanged,  // the system's accent colours changed
  FontChange,           // the system's fonts changed
};

enum SizeKind : WParam { kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2 };
inline constexpr WParam kInactive = 0;
inline constexpr WParam kActive = 1;

inline LParam MakeSizeParam(int low, int high) {
  return static_cast<LParam>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) |
                             static_cast<std::uint32_t>(low & 0xFFFF));
}
inline int LowWord(LParam value) { return static_cast<std::int16_t>(value & 0xFFFF); }
inline int HighWord(LParam value) { return static_cast<std::int16_t>((value >> 16) & 0xFFFF); }

using WindowProcedure = LResult (*)(WindowHandle, Message, WParam, LParam);

// Class styles.
inline constexpr unsigned kClassHorizontalRedraw = 0x2;
inline constexpr unsigned kClassVerticalRedraw = 0x1;
// Window style of an ordinary application window (caption, system menu,
// sizing border, minimise and maximise boxes); windows start hidden.
inline constexpr unsigned kStyleOverlappedWindow = 0x00CF0000;
// Cursor of a class.
enum class Cursor { Arrow };

struct WindowClass {
  std::string name;
  unsigned style = 0;
  WindowProcedure procedure = nullptr;
  int iconResource = 0;
  Cursor cursor = Cursor::Arrow;
};

// Registers a class; false when the name is taken or the class is incomplete.
bool RegisterWindowClass(const WindowClass& windowClass);
// Forgets a class; false when no such class is registered.
bool UnregisterWindowClass(std::string_view name);
bool IsWindowClassRegistered(std::string_view name);

// Creates a hidden top-level window of a registered class with its outer
// rectangle at (x, y, width, height). The class procedure gets NcCreate with
// the creation parameter first; a zero answer fails the creation. Null on failure.
WindowHandle CreateTopLevelWindow(std::string_view className, const std::string& title,
                                  unsigned style, int x, int y, int width, int height,
                                  void* creationParameter);
// Sends Destroy to the window's procedure, then removes the window. False when
// the handle is not a live window of ours.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

// The per-window pointer the class procedure keeps.
void SetWindowUserData(WindowHandle window, void* data);
void* GetWindowUserData(WindowHandle window);

// Delivers a message to the window's procedure now; 0 for an unknown window.
LResult SendWindowMessage(WindowHandle window, Message message, WParam wParam, LParam lParam);
// What a procedure does with a message it leaves alone.
LResult DefaultWindowProcedure(WindowHandle window, Message message, WParam wParam, LParam lParam);

enum class ShowCommand { Hide, Show, ShowNormal, Restore, Minimize };
void ShowWindow(WindowHandle window, ShowCommand command);
bool IsWindowVisible(WindowHandle window);
bool IsWindowMinimized(WindowHandle window);
bool IsForegroundWindow(WindowHandle window);
void SetForegroundWindow(WindowHandle window);

// Flags of SetWindowPosition.
inline constexpr unsigned kNoZOrder = 0x1;
inline constexpr unsigned kNoActivate = 0x2;
// Moves and sizes a top-level window (outer rectangle). Where the window
// manager frames a window only once it is shown (X11), the last rectangle
// asked for before is applied again, once, when the frame appears.
void SetWindowPosition(WindowHandle window, const Rect& outer, unsigned flags);
// Outer rectangle of a top-level window, in screen coordinates.
std::optional<Rect> GetWindowRect(WindowHandle window);
// Client area of a window: (0, 0, width, height).
Rect GetClientRect(WindowHandle window);

// Child windows.
void SetParentWindow(WindowHandle child, WindowHandle parent);
void MoveChildWindow(WindowHandle child, const Rect& rect, bool repaint);
void SetFocus(WindowHandle window);

void SetWindowTitle(WindowHandle window, const std::string& title);
std::string GetWindowTitle(WindowHandle window);
// The smallest outer size the user can give the window (kept like the
// rectangle of SetWindowPosition until the frame is known).
void SetMinimumTrackSize(WindowHandle window, int width, int height);

// Caption attributes. This desktop draws its own captions, so the values are
// only recorded, in the order they were set.
bool SetCaptionAttribute(WindowHandle window, unsigned attribute, std::uint32_t value);
std::vector<std::pair<unsigned, std::uint32_t>> CaptionAttributeLog(WindowHandle window);

// Re-reads the DPI of the window's monitor and sends DpiChanged, with the
// window's rectangle scaled to it, when it differs (Qt screen changes call it).
void CheckWindowDpi(WindowHandle window);

// DPI of the monitor nearest to a point, and the work area of the monitor
// holding a window (the primary one when it lies on none), from CurrentScreen().
unsigned DpiForPoint(Point point);
std::optional<Rect> WorkAreaForWindow(WindowHandle window);

// Posts the quit message: the running (or next) message loop ends with code.
void PostQuitMessage(int code);
// Runs the thread's message loop until the quit message; returns its code.
int RunMessageLoop();

}  // namespace ostrel::platform::window
