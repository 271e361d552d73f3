// Test support: a navigator on virtual time under a key of its own, and the
// object names of its routes' pages from the bottom up.
#pragma once

#include <QStringList>

#include "ui/foundation/navigator.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui::testing {

struct TestNavigator {
  VirtualTime time;
  NavigatorKey key;
  Navigator navigator{&key, time};

  QStringList stack() const {
    QStringList names;
    for (Route* route : navigator.routes()) names << route->content()->objectName();
    return names;
  }
};

}  // namespace ostrel::ui::testing
