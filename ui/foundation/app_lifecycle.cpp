#include "ui/foundation/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <optional>

namespace ostrel::ui {
namespace {

// Windows that stand for the program on the desktop: not its menus, tool
// tips and splash screens.
bool countsAsProgramWindow(const QWindow* window) {
  switch (window->type()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
      return true;
    default:
      return false;
  }
}

bool isTopLevel(const QObject* object) {
  if (object->isWindowType()) return true;
  return object->isWidgetType() && static_cast<const QWidget*>(object)->isWindow();
}

// Watches the application's state and every window's showing, hiding and
// minimising; re-reads once per turn of the loop.
class Follower : public QObject {
 public:
  explicit Follower(ObservableValue<AppLifecycleState>& value) : QObject(qGuiApp), _value(value) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { read(); });
    qGuiApp->installEventFilter(this);
  }

  void read() {
    _pending = false;
    bool anyWindow = false;
    bool anyShown = false;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
      if (!countsAsProgramWindow(window)) continue;
      anyWindow = true;
      if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized)) anyShown = true;
    }
    // Before any window exists there is nothing to be hidden.
    const Qt::ApplicationState app = _override.value_or(QGuiApplication::applicationState());
    _value.setValue(lifecycleStateFor(app, anyShown || !anyWindow));
  }

  void setOverride(std::optional<Qt::ApplicationState> state) {
    _override = state;
    read();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
        if (isTopLevel(watched) && !_pending) {
          // The window's own state changes after its event is seen.
          _pending = true;
          QTimer::singleShot(0, this, [this] { read(); });
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  ObservableValue<AppLifecycleState>& _value;
  std::optional<Qt::ApplicationState> _override;
  bool _pending = false;
};

QPointer<Follower>& follower() {
  static QPointer<Follower> instance;
  return instance;
}

ObservableValue<AppLifecycleState>& reading() {
  static ObservableValue<AppLifecycleState> value(AppLifecycleState::resumed);
  return value;
}

// Follows the application from the first question on, while it lives.
Follower* ensureFollower() {
  if (follower().isNull() && qGuiApp != nullptr) {
    follower() = new Follower(reading());
    follower()->read();
  }
  return follower();
}

}  // namespace

AppLifecycleState lifecycleStateFor(Qt::ApplicationState state, bool anyWindowShown) {
  if (state == Qt::ApplicationSuspended) return AppLifecycleState::paused;
  if (state == Qt::ApplicationHidden || !anyWindowShown) return AppLifecycleState::hidden;
  if (state == Qt::ApplicationActive) return AppLifecycleState::resumed;
  return AppLifecycleState::inactive;
}

ObservableValue<AppLifecycleState>& AppLifecycle::state() {
  ensureFollower();
  return reading();
}

void AppLifecycle::setForTests(Qt::ApplicationState state) {
  if (Follower* f = ensureFollower()) f->setOverride(state);
}

void AppLifecycle::resetForTests() {
  if (Follower* f = ensureFollower()) f->setOverride(std::nullopt);
}

void AppLifecycle::refresh() {
  if (Follower* f = ensureFollower()) f->read();
}

}  // namespace ostrel::ui
