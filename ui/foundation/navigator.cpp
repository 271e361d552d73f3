#include "ui/foundation/navigator.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/foundation/snack_host.h"

namespace ostrel::ui {
namespace {

// A page: its content fills the route.
class PageRoute final : public Route {
 public:
  explicit PageRoute(QWidget* page) : Route(Kind::page, page) {}

 private:
  void layoutContent() override {
    if (content() != nullptr) content()->setGeometry(rect());
  }
};

// A modal dialog: the content centred on a barrier over the routes below.
class PopupRoute final : public Route {
 public:
  PopupRoute(QWidget* dialog, DialogOptions options) : Route(Kind::popup, dialog), _options(options) {
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), _options.barrierColor);
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    const bool outside = content() == nullptr || !content()->geometry().contains(event->position().toPoint());
    if (outside && _options.barrierDismissible && isActive()) navigator()->removeRoute(this);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isActive()) {
      navigator()->removeRoute(this);
      return;
    }
    Route::keyPressEvent(event);
  }

 private:
  void layoutContent() override {
    QWidget* dialog = content();
    if (dialog == nullptr) return;
    const int room = std::max(0, width() - 2 * _options.horizontalInset);
    const int w = _options.fillWidth ? room : std::min(room, dialog->sizeHint().width());
    const int tallest = std::max(0, height() - 2 * _options.verticalInset);
    const int wanted = dialog->hasHeightForWidth() ? dialog->heightForWidth(w) : dialog->sizeHint().height();
    const int h = std::min(tallest, std::max(wanted, dialog->minimumHeight()));
    dialog->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }

  DialogOptions _options;
};

}  // namespace

Route::Route(Kind kind, QWidget* content) : _kind(kind), _content(content) {
  if (content != nullptr) content->setParent(this);
}

bool Route::isCurrent() const { return _navigator != nullptr && _navigator->currentRoute() == this; }

bool Route::isFirst() const {
  return _navigator != nullptr && !_navigator->routes().empty() && _navigator->routes().front() == this;
}

Route* Route::of(const QWidget* context) {
  for (const QWidget* w = context; w != nullptr; w = w->parentWidget()) {
    if (auto* route = qobject_cast<Route*>(const_cast<QWidget*>(w))) return route;
  }
  return nullptr;
}

void Route::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutContent();
}

Navigator::Navigator(NavigatorKey* key, TimeSource& time, QWidget* parent)
    : QWidget(parent), _key(key), _snacks(new SnackHost(time, this)) {
  setObjectName(QStringLiteral("navigator"));
  if (_key != nullptr) _key->_navigator = this;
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

PendingResult<QVariant> Navigator::push(QWidget* page) { return add(new PageRoute(page)); }

PendingResult<QVariant> Navigator::pushAndRemoveAll(QWidget* page) {
  auto below = _routes;
  PendingResult<QVariant> result = add(new PageRoute(page));
  for (Route* route : below) take(route, QVariant());
  arrange();
  emit routesChanged();
  return result;
}

PendingResult<QVariant> Navigator::showDialog(QWidget* dialog, DialogOptions options) {
  return add(new PopupRoute(dialog, options));
}

PendingResult<QVariant> Navigator::add(Route* route) {
  route->setParent(this);
  route->_navigator = this;
  _routes.push_back(route);
  route->setGeometry(rect());
  arrange();
  route->show();
  if (route->kind() == Route::Kind::popup) {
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

void Navigator::popUntilFirst() {
  while (canPop()) pop();
}

bool Navigator::removeRoute(Route* route, QVariant result) {
  if (route == nullptr || route->_navigator != this) return false;
  take(route, result);
  arrange();
  if (Route* top = currentRoute()) {
    if (top->kind() == Route::Kind::popup) top->setFocus();
  }
  emit routesChanged();
  return true;
}

void Navigator::take(Route* route, const QVariant& result) {
  std::erase(_routes, route);
  route->_navigator = nullptr;
  route->hide();
  route->deleteLater();
  route->_completion.complete(result);
}

void Navigator::arrange() {
  // The top page and the popups above it are shown; every route lower down
  // is hidden. Later routes lie above earlier ones, the snack bar above all.
  bool covered = false;
  for (auto it = _routes.rbegin(); it != _routes.rend(); ++it) {
    (*it)->setVisible(!covered);
    if ((*it)->kind() == Route::Kind::page) covered = true;
  }
  for (Route* route : _routes) route->raise();
  _snacks->raise();
}

void Navigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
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
  return route == nullptr || route->isActive();
}

}  // namespace ostrel::ui
