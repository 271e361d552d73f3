// The route that the home screen hands down to the tool views: a frame around
// one child, found by the views by walking up their parents. Its dependents
// hear of it only when it is given another observable object; the value's
// own changes they follow on the observable itself.
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/foundation/observable.h"
#include "ui/pet/tool_route_info.h"

namespace ostrel::ui {

class ToolRouteScope : public QWidget {
  Q_OBJECT

 public:
  ToolRouteScope(ObservableValue<ToolRouteInfo>* routeInfo, QWidget* child, QWidget* parent = nullptr);

  ObservableValue<ToolRouteInfo>* routeInfo() const { return _routeInfo; }
  // The scope rebuilt over `routeInfo`: compared by identity, so the same
  // object again tells nobody.
  void setRouteInfo(ObservableValue<ToolRouteInfo>* routeInfo);

  // The nearest scope at or above `widget`; null when there is none.
  static ToolRouteScope* nearest(const QWidget* widget);
  // Its observable value; null without a scope.
  static ObservableValue<ToolRouteInfo>* of(const QWidget* widget);

 signals:
  // Another observable object was handed down.
  void routeInfoReplaced();

 private:
  QPointer<ObservableValue<ToolRouteInfo>> _routeInfo;
};

}  // namespace ostrel::ui
