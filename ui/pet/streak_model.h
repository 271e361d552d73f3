// The ticking, observable front of the daily streak: while the home screen is
// attached it adds one second a second to today whenever the owner's predicate
// says the VPN is connected, and announces each added second with `changed`.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "ui/foundation/observable.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

class StreakModel : public Observable {
 public:
  static constexpr std::chrono::seconds period{1};

  explicit StreakModel(TimeSource& time = TimeSource::system());

  // The one shared model, made on first use.
  static StreakModel& instance();

  // Remembers the owner and its predicate and (re)starts the ticker; a new
  // attach replaces the previous owner. An owner that is destroyed detaches.
  void attach(const QObject* owner, std::function<bool()> isConnected);
  // Stops ticking, when `owner` is the attached one.
  void detach(const QObject* owner);

  // One tick: false without a predicate or while it answers false; else
  // addConnectedSeconds.
  QCoro::Task<bool> tick();
  // Adds a second to today unless today is already complete (then nobody is
  // notified); answers true when this second completed the day.
  QCoro::Task<bool> addConnectedSeconds();

 private:
  void forget();

  const QObject* owner = nullptr;
  std::function<bool()> isConnected;
  std::unique_ptr<Timer> ticker;
  QMetaObject::Connection _ownerGone;
};

}  // namespace ostrel::ui
