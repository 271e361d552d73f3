#pragma once

// A virtual X display (Xvfb) of a chosen size for the runner's tests, an X
// connection to look at it, and the desktop program started on it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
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
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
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

// The processor time process `pid` has used so far, in milliseconds; none once
// it is gone.
inline std::optional<std::int64_t> ProcessorMs(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // After the name in parentheses: the state (Z: ended, not yet waited for),
  // fields 4 to 13, then utime and stime.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state;
  if (!(fields >> state) || state == "Z") return std::nullopt;
  std::string skipped;
  for (int i = 4; i <= 13; ++i) fields >> skipped;
  std::int64_t user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  return (user + system) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// A wait for a program on the display, as long as the program's own work
// needs however loaded the machine is: it runs out once the program has had
// `cpuMs` of processor time since the wait began, or ended, or, for a program
// that waits on something that never comes, after `wallMs` at the latest.
// (A limit on the wall clock alone ran out under the load of a whole
// sanitized test run, where the program gets a small share of a core.)
class ProgramWait {
 public:
  explicit ProgramWait(std::int64_t pid, int cpuMs = 30000, int wallMs = 240000)
      : pid_(pid), start_(ProcessorMs(pid).value_or(0)), cpuMs_(cpuMs), wallMs_(wallMs) {
    clock_.start();
  }

  bool Over() const {
    const auto used = ProcessorMs(pid_);
    return !used || *used - start_ >= cpuMs_ || clock_.elapsed() >= wallMs_;
  }

  // Polls `done` every 20 ms until it holds or the wait is over; returns `done()`.
  bool Until(const std::function<bool()>& done) const {
    while (!done()) {
      if (Over()) return done();
      QThread::msleep(20);
    }
    return true;
  }

  // Waits for `program` (this wait's process) to end; true once it has.
  bool Finished(QProcess& program) const {
    while (!program.waitForFinished(100)) {
      if (program.state() == QProcess::NotRunning) return true;
      // Ended (or out of time): Qt may still have to notice the end.
      if (Over()) return program.waitForFinished(10000) || program.state() == QProcess::NotRunning;
    }
    return true;
  }

  // For a failure's message.
  std::string Spent() const {
    const auto used = ProcessorMs(pid_);
    return std::to_string(clock_.elapsed()) + " ms waited, " +
           (used ? std::to_string(*used - start_) + " ms of the program's processor time" : "the program ended");
  }

 private:
  std::int64_t pid_;
  std::int64_t start_;
  int cpuMs_;
  int wallMs_;
  QElapsedTimer clock_;
};

// The session bus address of a program on a virtual display: a socket that is
// not there, so that it finds no bus at once. Given no address at all, libdbus
// starts a bus for the X display by forking the program, and the fork of a
// program whose other threads hold a lock (a sanitizer's allocator under load)
// hangs before it can exec; the program then hung in its window's first show,
// where Qt's accessibility bridge asks for the session bus, and the window was
// never mapped.
inline QString NoSessionBus(const std::filesystem::path& home) {
  return QStringLiteral("unix:path=") + QString::fromStdString((home / "no-session-bus").string());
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
  //
  // Started with posix_spawn, not QProcess: Qt starts a child with a
  // vfork-style clone, and the thread sanitizer's handling of that clone runs
  // the child's bookkeeping on the parent thread's shared state, after which
  // the sanitizer drops every hand-over that thread makes (the pool tasks of a
  // program run in the same process then show as races).
  bool Start(int width, int height, std::string* error) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return Fail(error, "no Xvfb");
    // Xvfb picks a free display and writes its number to the descriptor given.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Fail(error, "no pipe for Xvfb");
    const std::string program = xvfb.toStdString();
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {program.c_str(), "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawn(&server_, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv),
                                      environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    if (spawned != 0) {
      server_ = 0;
      ::close(report[0]);
      return Fail(error, "Xvfb did not start");
    }
    std::string number;
    char c = 0;
    pollfd ready{report[0], POLLIN, 0};
    while (::poll(&ready, 1, 30000) == 1 && ::read(report[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(report[0]);
    if (number.empty()) return Fail(error, "Xvfb did not report its display");
    name_ = ":" + number;
    connection_ = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) return Fail(error, "cannot connect to " + name_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    return true;
  }

  void Stop() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = nullptr;
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    bool reaped = false;
    if (!WaitUntil([&] { return reaped = reaped || ::waitpid(server_, nullptr, WNOHANG) == server_; }, 10000)) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
    }
    server_ = 0;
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
    env.insert("DBUS_SESSION_BUS_ADDRESS", NoSessionBus(home));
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

  pid_t server_ = 0;
  std::string name_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace ostrel::testing
