// Test support: a navigator on virtual time under a key of its own, the
// object names of its routes' pages from the bottom up, and a route's outcome.
#pragma once

#include <QStringList>

#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/qt_app.h"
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

// A route's result read without an event loop: a route settles synchronously.
struct Outcome {
  bool settled = false;
  QVariant value;
};
inline Outcome watch(const PendingResult<QVariant>& pending) {
  Outcome outcome;
  if (pending.isSettled()) {
    outcome.settled = true;
    outcome.value = awaitTask(pending.result());
  }
  return outcome;
}

}  // namespace ostrel::ui::testing
