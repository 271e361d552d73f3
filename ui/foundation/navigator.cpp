/*
 * Keeps the stack of routes shown in the navigator widget. Each push or show wraps its content in
 * a Route subclass, adds it through add(), and returns the route's pending result, which take()
 * completes when the route leaves. After every change, arrange() sets visibility and stacking from
 * the top opaque route down. dismiss() then either deletes a leaving route or keeps it in _leaving
 * while it fades. Overlay entries go with the route they were inserted for, and an
 * application-wide event filter reports each press once through pointerPressed.
 */
#include "ui/foundation/navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/foundation/modal_route.h"
#include "ui/foundation/route_fade.h"
#include "ui/foundation/snack_host.h"

namespace ostrel::ui {
namespace {

// A page: its content fills the route. Escape that no widget of the page
// took is the back action.
class PageRoute final : public Route {
 public:
  PageRoute(QWidget* page, PageOptions options) : Route(Kind::page, page), _options(std::move(options)) {}

  // An empty allowsBack callback means the back action is allowed.
  bool allowsBack() const override { return !_options.allowsBack || _options.allowsBack(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Only an unmodified Escape, and only on the top route, counts as back; every other key goes
    // to the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isCurrent()) {
      navigator()->maybePop();
      return;
    }
    Route::keyPressEvent(event);
  }

 private:
  void layoutContent() override {
    if (content() != nullptr) content()->setGeometry(rect());
  }
  void backRefused() override {
    if (_options.onBackRefused) _options.onBackRefused();
  }
  std::chrono::milliseconds fadeTime() const override { return _options.fadeTime; }

  PageOptions _options;
};

// A modal dialog: the content centred on a barrier over the routes below.
class PopupRoute final : public ModalRoute {
 public:
  PopupRoute(QWidget* dialog, DialogOptions options)
      : ModalRoute(Kind::popup, dialog, options.barrierColor, options.barrierDismissible, options.backDismissible),
        _options(options) {}

 private:
  // The dialog's own geometry is the box, so any press outside it lands on the barrier.
  QRect box() const override { return content() != nullptr ? content()->geometry() : QRect(); }
  void layoutContent() override {
    QWidget* dialog = content();
    if (dialog == nullptr) return;
    // For example, in a 420-wide host with an inset of 40, room is 340: a dialog hinting 200 wide
    // gets 200, and fillWidth gets 340. The height is the larger of the wanted and minimum
    // heights, capped by the room left after the vertical inset. With both margins equal, the
    // dialog ends up centred.
    const int room = std::max(0, width() - 2 * _options.horizontalInset);
    const int w = _options.fillWidth ? room : std::min(room, dialog->sizeHint().width());
    const int tallest = std::max(0, height() - 2 * _options.verticalInset);
    const int wanted = dialog->hasHeightForWidth() ? dialog->heightForWidth(w) : dialog->sizeHint().height();
    const int h = std::min(tallest, std::max(wanted, dialog->minimumHeight()));
    dialog->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }

  DialogOptions _options;
};

// A full-screen dialog: the content fills the route, on an opaque colour.
class FullScreenDialogRoute final : public ModalRoute {
 public:
  FullScreenDialogRoute(QWidget* page, const FullScreenDialogOptions& options)
      : ModalRoute(Kind::fullScreenDialog, page, opaque(options.color), options.barrierDismissible,
                   options.backDismissible) {}

 private:
  // The alpha is forced to 255 so that what lies below never shows through, matching isOpaque for
  // full-screen dialogs.
  static QColor opaque(QColor color) {
    color.setAlpha(255);
    return color;
  }
  QRect box() const override { return content() != nullptr ? content()->geometry() : QRect(); }
  void layoutContent() override {
    if (content() != nullptr) content()->setGeometry(rect());
  }
};

}  // namespace

Route::Route(Kind kind, QWidget* content) : _kind(kind), _content(content) {
  // The route becomes the content's parent, so the content is deleted with the route.
  if (content != nullptr) content->setParent(this);
}

ModalRoute::ModalRoute(Kind kind, QWidget* content, QColor barrierColor, bool barrierDismissible,
                       bool backDismissible)
    : Route(kind, content),
      _barrierColor(barrierColor),
      _barrierDismissible(barrierDismissible),
      _backDismissible(backDismissible) {
  // The route can take focus itself, so Escape reaches keyPressEvent even when none of its
  // children holds focus.
  setFocusPolicy(Qt::StrongFocus);
}

void ModalRoute::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), _barrierColor);
}

void ModalRoute::mousePressEvent(QMouseEvent* event) {
  // The press is always accepted, so it never propagates up to the navigator. A press inside the
  // box, or with barrier dismissal off, is simply swallowed.
  event->accept();
  const bool outside = !box().contains(event->position().toPoint());
  if (outside && _barrierDismissible && isActive()) navigator()->removeRoute(this);
}

void ModalRoute::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isCurrent()) {
    navigator()->maybePop();
    return;
  }
  Route::keyPressEvent(event);
}

bool Route::isOpaque() const {
  // A route still fading in counts as see-through, so the routes below stay visible; fadeIn's
  // finished handler re-arranges once the fade is done.
  if (_fade != nullptr && _fade->direction() == RouteFade::Direction::in) return false;
  return _kind == Kind::page || _kind == Kind::fullScreenDialog;
}

bool Route::isCurrent() const { return _navigator != nullptr && _navigator->currentRoute() == this; }

bool Route::isFirst() const {
  return _navigator != nullptr && !_navigator->routes().empty() && _navigator->routes().front() == this;
}

// The walk includes the widget itself and returns the nearest enclosing route, or null for a
// widget outside every route.
Route* Route::of(const QWidget* context) {
  for (const QWidget* w = context; w != nullptr; w = w->parentWidget()) {
    if (auto* route = qobject_cast<Route*>(const_cast<QWidget*>(w))) return route;
  }
  return nullptr;
}

void Route::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The base resize runs first, then the subclass lays its content out over the new size.
  layoutContent();
}

Navigator::Navigator(NavigatorKey* key, TimeSource& time, QWidget* parent)
    : QWidget(parent), _key(key), _time(time), _snacks(new SnackHost(time, this)) {
  setObjectName(QStringLiteral("navigator"));
  // The key points back at this navigator; the destructor clears it only if it still points here.
  if (_key != nullptr) _key->_navigator = this;
  // Every press reaches the application first: the press hook sees it there
  // and lets it go on.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

Navigator::~Navigator() {
  if (_key != nullptr && _key->_navigator == this) _key->_navigator = nullptr;
  // Routes still on the stack leave with no result, so their awaiters end.
  auto routes = std::exchange(_routes, {});
  for (Route* route : routes) {
    route->_navigator = nullptr;
    route->_completion.complete(QVariant());
  }
}

PendingResult<QVariant> Navigator::push(QWidget* page, PageOptions options) {
  const QString name = options.name;
  Route* route = new PageRoute(page, std::move(options));
  // The name is stored for routeNamed to find.
  route->_name = name;
  return add(route);
}

PendingResult<QVariant> Navigator::pushAndRemoveAll(QWidget* page, PageOptions options) {
  // The list is copied before the push, so the new page is not among the routes taken.
  auto below = _routes;
  PendingResult<QVariant> result = push(page, std::move(options));
  // take neither arranges nor emits, so both happen once after the loop.
  for (Route* route : below) take(route, QVariant());
  arrange();
  emit routesChanged();
  return result;
}

PendingResult<QVariant> Navigator::pushReplacement(QWidget* page, PageOptions options) {
  Route* replaced = currentRoute();
  PendingResult<QVariant> result = push(page, std::move(options));
  if (replaced != nullptr) {
    take(replaced, QVariant());
    arrange();
    emit routesChanged();
  }
  return result;
}

PendingResult<QVariant> Navigator::showDialog(QWidget* dialog, DialogOptions options) {
  return add(new PopupRoute(dialog, options));
}

PendingResult<QVariant> Navigator::showFullScreenDialog(QWidget* page, FullScreenDialogOptions options) {
  return add(new FullScreenDialogRoute(page, options));
}

PendingResult<QVariant> Navigator::showModalBottomSheet(QWidget* content, BottomSheetOptions options) {
  // The sheet runs its rise animation on the navigator's time source.
  return add(makeBottomSheetRoute(content, options, _time));
}

PendingResult<QVariant> Navigator::add(Route* route) {
  route->setParent(this);
  route->_navigator = this;
  _routes.push_back(route);
  route->setGeometry(rect());
  // The fade is created before arrange, so isOpaque already reports false and the routes below
  // stay shown while this one fades in.
  if (route->fadeTime() > std::chrono::milliseconds::zero()) fadeIn(route);
  arrange();
  route->show();
  // Modal routes take focus themselves so that Escape reaches them; a page gives focus to its
  // content.
  if (route->kind() != Route::Kind::page) {
    route->setFocus();
  } else if (route->content() != nullptr) {
    route->content()->setFocus();
  }
  emit routesChanged();
  return route->_completion;
}

bool Navigator::pop(QVariant result) {
  if (!canPop()) return false;
  return removeRoute(_routes.back(), std::move(result));
}

bool Navigator::maybePop() {
  Route* top = currentRoute();
  if (top == nullptr) return false;
  // A refusal only notifies the route (a page runs onBackRefused) and leaves the stack untouched.
  if (!top->allowsBack()) {
    top->backRefused();
    return false;
  }
  // pop itself never checks allowsBack; only this path does.
  return canPop() && pop();
}

void Navigator::popUntilFirst() {
  while (canPop()) pop();
}

void Navigator::popUntil(const Route* route) {
  if (route == nullptr || route->_navigator != this) return;
  bool popped = false;
  // The route was checked to be on this stack, so the loop stops at it. Each route taken on the
  // way completes with no value.
  while (currentRoute() != route) {
    take(currentRoute(), QVariant());
    popped = true;
  }
  if (!popped) return;
  arrange();
  if (route->kind() != Route::Kind::page) currentRoute()->setFocus();
  emit routesChanged();
}

Route* Navigator::routeNamed(const QString& name) const {
  // An empty name never matches. The search runs from the top, so the most recent route with that
  // name wins.
  if (name.isEmpty()) return nullptr;
  for (auto it = _routes.rbegin(); it != _routes.rend(); ++it) {
    if ((*it)->name() == name) return *it;
  }
  return nullptr;
}

bool Navigator::removeRoute(Route* route, QVariant result) {
  // A route that belongs to another navigator, or has already been taken, is left alone and gives
  // false.
  if (route == nullptr || route->_navigator != this) return false;
  take(route, result);
  arrange();
  if (Route* top = currentRoute()) {
    if (top->kind() != Route::Kind::page) top->setFocus();
  }
  emit routesChanged();
  return true;
}

void Navigator::take(Route* route, const QVariant& result) {
  // The route leaves the stack before dismissal and completion, so neither of them still finds it
  // there.
  std::erase(_routes, route);
  // The route's overlay entries go with it.
  std::erase_if(_overlay, [route](const OverlayEntry& entry) {
    if (entry.route != route) return false;
    if (entry.widget) entry.widget->deleteLater();
    return true;
  });
  route->_navigator = nullptr;
  dismiss(route);
  // The result is completed last, once the route is off the stack and detached, but before the
  // caller re-arranges.
  route->_completion.complete(result);
}

void Navigator::fadeIn(Route* route) {
  // The fade-in starts from opacity 0.
  route->_fade = new RouteFade(route, RouteFade::Direction::in, 0.0, route->fadeTime(), _time);
  connect(route->_fade, &RouteFade::finished, this, [this, route] {
    route->_fade->deleteLater();
    route->_fade = nullptr;
    arrange();  // the routes below it may hide now
  });
}

void Navigator::dismiss(Route* route) {
  // An interrupted fade-in fades out from where it stood, for example from 0.4 rather than from 1.
  double shown = 1.0;
  if (route->_fade != nullptr) {
    shown = route->_fade->opacity();
    delete route->_fade;
    route->_fade = nullptr;
  }
  // With no fade time, a hidden route or nothing showing, the route is removed at once.
  if (route->fadeTime() <= std::chrono::milliseconds::zero() || !route->isVisible() || shown <= 0.0) {
    route->hide();
    route->deleteLater();
    return;
  }
  // Off the stack at once; only its picture stays a while, taking no input.
  route->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Focus moves to the navigator so that keys stop reaching a route that is leaving.
  if (route->hasFocus() || route->isAncestorOf(QApplication::focusWidget())) setFocus();
  route->_fade = new RouteFade(route, RouteFade::Direction::out, shown, route->fadeTime(), _time);
  // While it fades, the route sits in _leaving so that arrange raises it above the routes that
  // stay.
  _leaving.push_back(route);
  connect(route->_fade, &RouteFade::finished, this, [this, route] {
    std::erase(_leaving, route);
    route->hide();
    route->deleteLater();
  });
}

void Navigator::arrange() {
  // The top opaque route and the routes above it are shown; every route
  // lower down is hidden. Later routes lie above earlier ones, each route's
  // overlay entries right above it, the snack bar above all.
  bool covered = false;
  // For example, with a stack of page A, page B and a dialog, the dialog and B are shown, and A is
  // hidden because B is opaque.
  for (auto it = _routes.rbegin(); it != _routes.rend(); ++it) {
    (*it)->setVisible(!covered);
    if ((*it)->isOpaque()) covered = true;
  }
  // Entries whose widget was deleted elsewhere are dropped before the loop uses them.
  std::erase_if(_overlay, [](const OverlayEntry& entry) { return entry.widget.isNull(); });
  for (Route* route : _routes) {
    route->raise();
    for (const OverlayEntry& entry : _overlay) {
      if (entry.route != route) continue;
      // Each entry mirrors its route's visibility.
      entry.widget->setVisible(route->isVisible());
      entry.widget->raise();
    }
  }
  // QPointer turns null for a leaving route deleted elsewhere, and those are dropped here.
  std::erase_if(_leaving, [](const QPointer<Route>& route) { return route.isNull(); });
  for (const QPointer<Route>& route : _leaving) route->raise();
  _snacks->raise();
  // A screen's notice never shows over another page.
  if (_snacks->isShowing() && _snacks->ownedByRoute()) {
    auto* owner = qobject_cast<Route*>(_snacks->owner());
    // A notice owned by a route is hidden once that route is gone, inactive or hidden.
    if (owner == nullptr || !owner->isActive() || owner->isHidden()) _snacks->hideSnack();
  }
}

void Navigator::insertOverlay(QWidget* entry, Route* route) {
  if (entry == nullptr) return;
  // A null route, or one from another navigator, falls back to the current route.
  if (route == nullptr || route->_navigator != this) route = currentRoute();
  entry->setParent(this);
  if (route == nullptr) {
    // Nothing to lie above: the entry has no route to go with.
    entry->deleteLater();
    return;
  }
  _overlay.push_back({entry, route});
  arrange();
}

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    // A release ends the press, so a later press with the same timestamp and position is reported
    // again.
    _lastPress.open = false;
    return false;
  }
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  auto* target = static_cast<QWidget*>(watched);
  // Only presses on the navigator or its descendants are reported.
  if (target != this && !isAncestorOf(target)) return false;
  const auto* press = static_cast<QMouseEvent*>(event);
  // A press passed on to a parent widget arrives here again with the same timestamp and screen
  // position, so it is reported only once.
  if (_lastPress.open && press->timestamp() == _lastPress.timestamp &&
      press->globalPosition() == _lastPress.globalPosition) {
    return false;  // the same press, passed on to a parent widget
  }
  _lastPress = {true, press->timestamp(), press->globalPosition()};
  // The point is given in the navigator's own coordinates.
  emit pointerPressed(mapFromGlobal(press->globalPosition()).toPoint());
  return false;
}

void Navigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Each route's own resizeEvent then lays its content out again.
  for (Route* route : _routes) route->setGeometry(rect());
  _snacks->place();
}

Navigator* Navigator::of(const QWidget* context) {
  for (const QWidget* w = context; w != nullptr; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return navigator;
  }
  return nullptr;
}

bool isMounted(const QWidget* context) {
  if (context == nullptr) return false;
  const Route* route = Route::of(context);
  // A widget outside every route counts as mounted.
  return route == nullptr || route->isActive();
}

}  // namespace ostrel::ui
