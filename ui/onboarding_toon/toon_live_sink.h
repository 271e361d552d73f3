// The cartoon onboarding's analytics sink: events wait until the analytics
// service is initialised and then go out one after the other, each delivery
// awaited at most 2 s, every failure swallowed.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"
#include "ui/foundation/serial_chain.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

inline constexpr std::chrono::milliseconds kToonSinkDeliveryLimit{2000};

class ToonLiveSink {
 public:
  using Ready = std::function<QCoro::Task<void>()>;
  using Deliver = std::function<QCoro::Task<void>(QString name, Json properties)>;

  // The process's sink over Analytics (initialized, log) and the system's time.
  static ToonLiveSink& shared();

  ToonLiveSink(Ready ready, Deliver deliver, TimeSource& time);

  void log(const QString& name, Json properties);
  // Settles once every event handed over so far is delivered or given up.
  QCoro::Task<void> idle() const { return _chain.idle(); }

 private:
  QCoro::Task<void> deliver(QString name, Json properties);

  Deliver _deliver;
  TimeSource& _time;
  SerialChain _chain;
};

}  // namespace ostrel::ui
