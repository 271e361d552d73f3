#pragma once

// A virtual X display (Xvfb) of a chosen size for the runner's tests, an X
// connection to look at it, and the desktop program started on it.

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ostrel::testing {

struct XReplyFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, XReplyFree>;

// A window's rectangle in root coordinates; for a frame, border included.
struct XRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const XRect&, const XRect&) = default;
};

inline std::string Describe(const XRect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

// Polls `done` until it holds or `limitMs` passes; returns `done()`.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs) QThread::msleep(50);
  return done();
}

class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay() { Stop(); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

  // Starts Xvfb on a free display of width x height and connects to it; the
  // error says what failed.
  bool Start(int width, int height, std::string* error) {
    // Xvfb picks a free display and writes its number to the descriptor given.
    server_.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                  {"-displayfd", "1", "-screen", "0", QStringLiteral("%1x%2x24").arg(width).arg(height), "-nolisten",
                   "tcp"});
    if (!server_.waitForStarted(30000)) return Fail(error, "Xvfb did not start");
    QElapsedTimer clock;
    clock.start();
    while (!server_.canReadLine() && clock.elapsed() < 30000) server_.waitForReadyRead(500);
    const QString number = QString::fromLatin1(server_.readLine()).trimmed();
    if (number.isEmpty()) return Fail(error, "Xvfb did not report its display");
    name_ = ":" + number.toStdString();
    connection_ = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) return Fail(error, "cannot connect to " + name_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    return true;
  }

  void Stop() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = nullptr;
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(10000)) server_.kill();
      server_.waitForFinished(10000);
    }
  }

  const std::string& name() const { return name_; }
  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }

  // An environment for a program on this display, with its per-user folders under `home`.
  QProcessEnvironment ProgramEnvironment(const std::filesystem::path& home) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(home.string());
    env.insert("DISPLAY", QString::fromStdString(name_));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", root);
    env.insert("HOME", root);
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CACHE_HOME", root + "/cache");
    return env;
  }

  // True once some client redirects the root's children: a window manager runs.
  bool WindowManagerRuns() const {
    XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, root_), nullptr));
    return attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
  }

  xcb_atom_t Atom(const char* name) const {
    XReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  std::string Title(xcb_window_t window) const {
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get()));
  }

  // The viewable window with this title anywhere below `from` (the root when 0).
  std::optional<xcb_window_t> FindViewable(const std::string& title, xcb_window_t from = 0) const {
    if (from == 0) from = root_;
    XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, from), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      if (Title(children[i]) == title && Viewable(children[i])) return children[i];
      if (auto below = FindViewable(title, children[i])) return below;
    }
    return std::nullopt;
  }

  bool Viewable(xcb_window_t window) const {
    XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // The window's own rectangle in root coordinates, border left out.
  std::optional<XRect> Inner(xcb_window_t window) const {
    XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    XReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!geometry || !origin) return std::nullopt;
    return XRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  }

  // The top-level ancestor of a window (the window manager's frame, or the
  // window itself when unmanaged) as the user sees it: border included.
  std::optional<XRect> Frame(xcb_window_t window) const {
    for (;;) {
      XReply<xcb_query_tree_reply_t> tree(
          xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
      if (!tree) return std::nullopt;
      if (tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) break;
      window = tree->parent;
    }
    XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry) return std::nullopt;
    const int border = geometry->border_width;
    return XRect{geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border};
  }

  // Asks the window to close, as a window manager's close button does.
  void AskToClose(xcb_window_t window) const {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  static bool Fail(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
  }

  QProcess server_;
  std::string name_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace ostrel::testing
