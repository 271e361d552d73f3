/*
 * A frame that lays out one child edge to edge and holds a guarded pointer to the route's
 * observable value, which descendants reach through nearest or of.
 */
#include "ui/tools/tool_route_scope.h"

#include <QVBoxLayout>

namespace ostrel::ui {

ToolRouteScope::ToolRouteScope(ObservableValue<ToolRouteInfo>* routeInfo, QWidget* child, QWidget* parent)
    : QWidget(parent), _routeInfo(routeInfo) {
  setObjectName(QStringLiteral("tool-route-scope"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
}

void ToolRouteScope::setRouteInfo(ObservableValue<ToolRouteInfo>* routeInfo) {
  if (routeInfo == _routeInfo) return;
  _routeInfo = routeInfo;
  emit routeInfoReplaced();
}

ToolRouteScope* ToolRouteScope::nearest(const QWidget* widget) {
  // Starts at the widget itself, then climbs parentWidget until a scope is found or the top is
  // passed.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* scope = qobject_cast<ToolRouteScope*>(const_cast<QWidget*>(w))) return scope;
  }
  return nullptr;
}

ObservableValue<ToolRouteInfo>* ToolRouteScope::of(const QWidget* widget) {
  ToolRouteScope* scope = nearest(widget);
  return scope ? scope->routeInfo() : nullptr;
}

}  // namespace ostrel::ui
