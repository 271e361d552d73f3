/*
 * Carries the program's window calls over Qt Widgets. Registered classes map names to procedures,
 * and each top-level window is a NativeWindow that turns chosen Qt events into messages for its
 * procedure. Two process-wide tables exist: the classes by name, and the set of live
 * NativeWindows, which Native checks before a handle is treated as one of ours. A window is
 * created hidden, gets NcCreate, then starts forwarding; DestroyWindow sends Destroy, marks the
 * window destroyed and leaves deletion to the event loop. Outer sizes asked for before the window
 * manager adds a frame are kept and set again once the frame appears.
 */
#include "platform/window/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace ostrel::platform::window {
namespace {

// std::less<> lets find take a string_view without building a std::string.
std::map<std::string, WindowClass, std::less<>>& Classes() {
  static std::map<std::string, WindowClass, std::less<>> classes;
  return classes;
}

class NativeWindow;

// Holds the address of each live NativeWindow: the constructor inserts it and the destructor
// erases it, so Native can reject pointers to widgets not made here.
std::set<QWidget*>& LiveWindows() {
  static std::set<QWidget*> windows;
  return windows;
}

// The frame around a top-level window as the window system reports it now
// (QWidget keeps an older copy until the window next moves); none while the
// window is unframed or no window manager runs.
QMargins FrameMargins(const QWidget* window) {
  if (window->isWindow()) {
    if (const QWindow* handle = window->windowHandle()) return handle->frameMargins();
  }
  return {};
}

// A client of 800x600 with margins 1, 30, 1, 1 gives an outer rectangle of 802x631, starting 1 to
// the left of and 30 above the client.
QRect OuterGeometry(const QWidget* window) { return window->geometry().marginsAdded(FrameMargins(window)); }

void PlaceOuter(QWidget* window, const Rect& outer) {
  const QMargins m = FrameMargins(window);
  // Removes the frame to get client geometry. Outer 802x631 with margins 1, 30, 1, 1 gives 800x600
  // at outer.left + 1, outer.top + 30; each side is clamped to at least 1, so an outer size
  // smaller than the frame still gives a valid widget.
  window->setGeometry(outer.left + m.left(), outer.top + m.top(),
                      std::max(1, outer.width() - m.left() - m.right()),
                      std::max(1, outer.height() - m.top() - m.bottom()));
}

void ApplyMinimumOuter(QWidget* window, const QSize& outer) {
  const QMargins m = FrameMargins(window);
  // Clamped at 0, so an outer minimum smaller than the frame imposes no minimum.
  window->setMinimumSize(std::max(0, outer.width() - m.left() - m.right()),
                         std::max(0, outer.height() - m.top() - m.bottom()));
}

// A top-level window whose Qt events reach its class procedure as messages.
class NativeWindow : public QWidget {
 public:
  // dpi is the DPI at creation, which CheckDpi compares later readings against. WA_DeleteOnClose
  // is off so a Close event never deletes the widget behind the procedure's back.
  NativeWindow(WindowProcedure procedure, unsigned dpi) : procedure_(procedure), dpi_(dpi) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    LiveWindows().insert(this);
  }
  // Erasing here keeps Native from accepting the pointer once deleteLater has freed the window.
  ~NativeWindow() override { LiveWindows().erase(this); }

  LResult Send(Message message, WParam wParam, LParam lParam) {
    QPointer<QWidget> guard(this);
    return procedure_(this, message, wParam, lParam);
  }

  // Called only after NcCreate succeeded, so events raised during creation never reach the
  // procedure.
  void StartForwarding() {
    forwarding_ = true;
    winId();  // a native window, so screen changes can be followed
    if (QWindow* handle = windowHandle()) {
      // The window is the connection's context object, so the connection ends when the window is
      // deleted.
      QObject::connect(handle, &QWindow::screenChanged, this, [this](QScreen*) { CheckDpi(); });
    }
  }

  void CheckDpi() {
    if (!forwarding_ || destroyed_) return;
    const QRect frame = OuterGeometry(this);
    const unsigned now = DpiForPoint(Point{frame.center().x(), frame.center().y()});
    // A first reading (dpi_ of 0) or an unchanged DPI only stores the value; no message is sent,
    // and the division below never sees a zero.
    if (now == dpi_ || dpi_ == 0) {
      dpi_ = now;
      return;
    }
    // Scales the outer size by new over old DPI and keeps the top-left corner: 800x600 moving from
    // 96 to 144 becomes 1200x900. The products are taken in long long so they cannot overflow int.
    const Rect suggested{frame.left(), frame.top(),
                         frame.left() + static_cast<int>(static_cast<long long>(frame.width()) * now / dpi_),
                         frame.top() + static_cast<int>(static_cast<long long>(frame.height()) * now / dpi_)};
    // Stored before the send, so a procedure that calls CheckWindowDpi from inside DpiChanged
    // finds no further change.
    dpi_ = now;
    // suggested lives in this stack frame, so the pointer carried in LParam is valid only during
    // the call.
    Send(Message::DpiChanged, now, reinterpret_cast<LParam>(&suggested));
  }

  // Sizes are outer sizes, but an X window manager frames a window only once
  // it is mapped. What was asked for before is kept and set again, once, as
  // soon as the frame is known.
  void RememberOuter(const Rect& outer) {
    // Once the frame is known, PlaceOuter already uses the real margins, so nothing needs keeping.
    if (!frameKnown_) unframedOuter_ = outer;
  }
  void RememberMinimumOuter(const QSize& outer) {
    if (!frameKnown_) unframedMinimum_ = outer;
  }

  // Set and read through SetWindowUserData and GetWindowUserData; DestroyWindow clears it.
  void* userData = nullptr;
  // Set once destruction begins; from then on Native treats the window as gone and event()
  // forwards nothing.
  bool destroyed_ = false;
  // Attribute and value pairs in the order SetCaptionAttribute received them.
  std::vector<std::pair<unsigned, std::uint32_t>> captionLog;

 protected:
  bool event(QEvent* e) override {
    // Before StartForwarding, and after destruction, events get only Qt's own handling.
    if (!forwarding_ || destroyed_) return QWidget::event(e);
    switch (e->type()) {
      case QEvent::Close:
        // Destruction is the procedure's decision (the default destroys).
        e->ignore();
        // DefaultWindowProcedure answers Close with DestroyWindow, which hides the window and
        // defers its deletion, so this object stays valid while the handler returns.
        Send(Message::Close, 0, 0);
        return true;
      case QEvent::Resize:
      case QEvent::WindowStateChange: {
        // Qt handles the event first, so width(), height() and windowState() are current when the
        // message goes out.
        const bool handled = QWidget::event(e);
        // Qt's own handling can run code that destroys the window, so destroyed_ is checked again
        // before sending.
        if (!destroyed_) Send(Message::Size, SizeKindNow(), MakeSizeParam(width(), height()));
        // A resize or state change may be the first moment the frame is known.
        SettleFrame();
        return handled;
      }
      case QEvent::Move: {
        const bool handled = QWidget::event(e);
        // MakeSizeParam keeps 16 bits of each value and LowWord sign-extends them, so an x of -5
        // comes back as -5.
        if (!destroyed_) Send(Message::Move, 0, MakeSizeParam(geometry().x(), geometry().y()));
        SettleFrame();
        return handled;
      }
      case QEvent::Show: {
        const bool handled = QWidget::event(e);
        SettleFrame();
        return handled;
      }
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate: {
        const bool handled = QWidget::event(e);
        if (!destroyed_) Send(Message::Activate, e->type() == QEvent::WindowActivate ? kActive : kInactive, 0);
        return handled;
      }
      case QEvent::ApplicationFontChange: {
        const bool handled = QWidget::event(e);
        if (!destroyed_) Send(Message::FontChange, 0, 0);
        return handled;
      }
      case QEvent::ThemeChange:
      case QEvent::ApplicationPaletteChange: {
        const bool handled = QWidget::event(e);
        if (!destroyed_) Send(Message::ColorizationChanged, 0, 0);
        return handled;
      }
      default:
        return QWidget::event(e);
    }
  }

 protected:
  // Any word from the window system about this window may carry the frame
  // (on X11 a reparenting, a configure notice, _NET_FRAME_EXTENTS); it is
  // looked at once the toolkit has taken the word in.
  bool nativeEvent(const QByteArray&, void*, qintptr*) override {
    // Acts only while the frame is unknown and the window is shown, with at most one settle call
    // queued at a time. Returning false leaves the native event to Qt's usual handling.
    if (frameKnown_ || settleQueued_ || destroyed_ || !isVisible()) return false;
    settleQueued_ = true;
    // Queued, so the margins are read after Qt has processed the native event that may carry them.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared first, so a later native event can queue another try if this one finds no
          // frame yet.
          settleQueued_ = false;
          SettleFrame();
        },
        Qt::QueuedConnection);
    return false;
  }

 private:
  // The first time a frame shows up around the shown window, the outer
  // rectangle and minimum asked for so far are applied again with it.
  void SettleFrame() {
    // Null margins mean the window has no frame yet; later events try again.
    if (frameKnown_ || destroyed_ || !isVisible() || FrameMargins(this).isNull()) return;
    frameKnown_ = true;
    // std::exchange empties each stored request, so each is applied only once. The minimum goes
    // before the placement, so the placement is the last size set.
    if (auto minimum = std::exchange(unframedMinimum_, std::nullopt)) ApplyMinimumOuter(this, *minimum);
    if (auto outer = std::exchange(unframedOuter_, std::nullopt)) PlaceOuter(this, *outer);
  }

  WParam SizeKindNow() const {
    // Minimized is tested before maximized, so a maximized window that is then minimized reports
    // minimized.
    if (windowState() & Qt::WindowMinimized) return kSizeMinimized;
    if (windowState() & Qt::WindowMaximized) return kSizeMaximized;
    return kSizeRestored;
  }

  WindowProcedure procedure_;
  unsigned dpi_;
  bool forwarding_ = false;
  bool frameKnown_ = false;
  bool settleQueued_ = false;
  std::optional<Rect> unframedOuter_;
  std::optional<QSize> unframedMinimum_;
};

// The set lookup comes before the cast, so a pointer to any other widget, or to a freed window, is
// never used as a NativeWindow.
NativeWindow* Native(WindowHandle window) {
  if (window == nullptr || !LiveWindows().contains(window)) return nullptr;
  auto* native = static_cast<NativeWindow*>(window);
  // A window being destroyed counts as gone, although its widget lives on until deleteLater runs.
  return native->destroyed_ ? nullptr : native;
}

}  // namespace

bool RegisterWindowClass(const WindowClass& windowClass) {
  // A class without a name or a procedure is refused. emplace never overwrites, so registering the
  // same name twice returns false.
  if (windowClass.name.empty() || windowClass.procedure == nullptr) return false;
  return Classes().emplace(windowClass.name, windowClass).second;
}

bool UnregisterWindowClass(std::string_view name) {
  auto it = Classes().find(name);
  if (it == Classes().end()) return false;
  // Windows already made keep their own copy of the procedure, so removing a class only stops new
  // windows.
  Classes().erase(it);
  return true;
}

bool IsWindowClassRegistered(std::string_view name) { return Classes().contains(name); }

WindowHandle CreateTopLevelWindow(std::string_view className, const std::string& title, unsigned style,
                                  int x, int y, int width, int height, void* creationParameter) {
  auto it = Classes().find(className);
  // The size must be positive, and the application must be a QApplication, not just a
  // QCoreApplication, because widgets need one.
  if (it == Classes().end() || qApp == nullptr || width <= 0 || height <= 0) return nullptr;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  // The starting DPI comes from the monitor nearest the requested top-left corner.
  auto* native = new NativeWindow(it->second.procedure, DpiForPoint(Point{x, y}));
  native->setWindowTitle(QString::fromStdString(title));
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
  // A style lacking any overlapped-window bit gets a plain Qt::Window with none of the title-bar
  // hints.
  if ((style & kStyleOverlappedWindow) != kStyleOverlappedWindow) flags = Qt::Window;
  native->setWindowFlags(flags);
  // Made now, so a frame known already counts; one the window manager adds
  // later is taken in when it appears (SettleFrame).
  native->winId();
  // Goes through SetWindowPosition so the outer rectangle is also remembered for when the frame
  // appears; the flags skip raising and activating.
  SetWindowPosition(native, Rect{x, y, x + width, y + height}, kNoZOrder | kNoActivate);
  // A zero answer deletes the window at once and returns null; the procedure never sees later
  // events, because forwarding has not started.
  if (native->Send(Message::NcCreate, 0, reinterpret_cast<LParam>(creationParameter)) == 0) {
    native->destroyed_ = true;
    delete native;
    return nullptr;
  }
  native->StartForwarding();
  return native;
}

bool DestroyWindow(WindowHandle window) {
  NativeWindow* native = Native(window);
  if (native == nullptr) return false;
  // Destroy is sent while the window is still live, so the procedure can still read its user data;
  // only then is the window marked destroyed and its data cleared.
  native->Send(Message::Destroy, 0, 0);
  native->destroyed_ = true;
  native->userData = nullptr;
  native->hide();
  // Deleted from the event loop: the call may come from inside the window's own event.
  native->deleteLater();
  return true;
}

bool IsWindow(WindowHandle window) { return Native(window) != nullptr; }

void SetWindowUserData(WindowHandle window, void* data) {
  if (NativeWindow* native = Native(window)) native->userData = data;
}

void* GetWindowUserData(WindowHandle window) {
  NativeWindow* native = Native(window);
  return native != nullptr ? native->userData : nullptr;
}

LResult SendWindowMessage(WindowHandle window, Message message, WParam wParam, LParam lParam) {
  NativeWindow* native = Native(window);
  // An unknown or destroyed window gets 0 without any procedure being called.
  return native != nullptr ? native->Send(message, wParam, lParam) : 0;
}

LResult DefaultWindowProcedure(WindowHandle window, Message message, WParam, LParam) {
  switch (message) {
    case Message::NcCreate:
      // Non-zero, so creation goes ahead.
      return 1;
    case Message::Close:
      // The window is hidden now and is deleted later from the event loop.
      DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}

void ShowWindow(WindowHandle window, ShowCommand command) {
  // These show calls accept any widget, not only windows made here, and check only for null.
  if (window == nullptr) return;
  switch (command) {
    case ShowCommand::Hide:
      window->hide();
      break;
    case ShowCommand::Show:
      window->show();
      break;
    case ShowCommand::ShowNormal:
    case ShowCommand::Restore:
      // ShowNormal and Restore both use showNormal, which also leaves a minimized or maximized
      // state.
      window->showNormal();
      break;
    case ShowCommand::Minimize:
      window->showMinimized();
      break;
  }
}

bool IsWindowVisible(WindowHandle window) { return window != nullptr && window->isVisible(); }

bool IsWindowMinimized(WindowHandle window) { return window != nullptr && window->isMinimized(); }

bool IsForegroundWindow(WindowHandle window) {
  return window != nullptr && QApplication::activeWindow() == window;
}

void SetForegroundWindow(WindowHandle window) {
  if (window == nullptr) return;
  window->raise();
  window->activateWindow();
}

void SetWindowPosition(WindowHandle window, const Rect& outer, unsigned flags) {
  if (window == nullptr) return;
  // Only windows made here remember the rectangle for the frame; any other widget is just placed.
  if (NativeWindow* native = Native(window)) native->RememberOuter(outer);
  PlaceOuter(window, outer);
  if ((flags & kNoZOrder) == 0) window->raise();
  // Activation needs a visible window, so a hidden one is only moved and sized.
  if ((flags & kNoActivate) == 0 && window->isVisible()) window->activateWindow();
}

std::optional<Rect> GetWindowRect(WindowHandle window) {
  if (window == nullptr) return std::nullopt;
  const QRect frame = OuterGeometry(window);
  return Rect{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

Rect GetClientRect(WindowHandle window) {
  if (window == nullptr) return Rect{};
  // Only the client size; the origin is always 0, 0.
  return Rect{0, 0, window->width(), window->height()};
}

void SetParentWindow(WindowHandle child, WindowHandle parent) {
  if (child == nullptr) return;
  // A null parent makes the widget top-level again. Changing the parent hides a widget in Qt, so
  // show is called after it.
  child->setParent(parent);
  child->show();
}

void MoveChildWindow(WindowHandle child, const Rect& rect, bool repaint) {
  if (child == nullptr) return;
  // Child rectangles are client geometry, with no frame added or removed.
  child->setGeometry(rect.left, rect.top, rect.width(), rect.height());
  if (repaint) child->update();
}

void SetFocus(WindowHandle window) {
  if (window != nullptr) window->setFocus(Qt::OtherFocusReason);
}

void SetWindowTitle(WindowHandle window, const std::string& title) {
  if (window != nullptr) window->setWindowTitle(QString::fromStdString(title));
}

std::string GetWindowTitle(WindowHandle window) {
  return window != nullptr ? window->windowTitle().toStdString() : std::string();
}

void SetMinimumTrackSize(WindowHandle window, int width, int height) {
  if (window == nullptr) return;
  if (NativeWindow* native = Native(window)) native->RememberMinimumOuter(QSize(width, height));
  ApplyMinimumOuter(window, QSize(width, height));
}

bool SetCaptionAttribute(WindowHandle window, unsigned attribute, std::uint32_t value) {
  NativeWindow* native = Native(window);
  if (native == nullptr) return false;
  // Only recorded; nothing is drawn from these values.
  native->captionLog.emplace_back(attribute, value);
  return true;
}

std::vector<std::pair<unsigned, std::uint32_t>> CaptionAttributeLog(WindowHandle window) {
  NativeWindow* native = Native(window);
  return native != nullptr ? native->captionLog : std::vector<std::pair<unsigned, std::uint32_t>>{};
}

unsigned DpiForPoint(Point point) { return CurrentScreen().DpiNearestPoint(point); }

std::optional<Rect> WorkAreaForWindow(WindowHandle window) {
  // The outer rectangle, frame included, decides which monitor holds the window.
  const auto rect = GetWindowRect(window);
  if (!rect) return std::nullopt;
  return CurrentScreen().WorkAreaFor(*rect);
}

void CheckWindowDpi(WindowHandle window) {
  if (NativeWindow* native = Native(window)) native->CheckDpi();
}

void PostQuitMessage(int code) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Queued, so a quit posted before the loop runs still ends it.
  QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

int RunMessageLoop() {
  // With no application instance there is no loop to run, so 0 is returned.
  if (QCoreApplication::instance() == nullptr) return 0;
  return QCoreApplication::exec();
}

}  // namespace ostrel::platform::window
