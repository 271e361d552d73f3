#pragma once

#include <QObject>

namespace ostrel::ui {

// A unique_ptr deleter for objects that may go while one of their own signals
// runs (a timer's timeout, a socket's error): deleted on a later turn.
struct DeleteLater {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

}  // namespace ostrel::ui
