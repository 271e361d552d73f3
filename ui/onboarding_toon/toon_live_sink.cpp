/*
 * Sends analytics events through one serial chain. The constructor enqueues the readiness wait
 * first and each log enqueues a delivery behind it, so events leave in order and only after
 * analytics is ready. Each delivery races the send against a 2 s timer on a shared PendingResult.
 * The chain moves on when either of them completes it.
 */
#include "ui/onboarding_toon/toon_live_sink.h"

#include "ui/foundation/pending_result.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {

ToonLiveSink& ToonLiveSink::shared() {
  // The sink is allocated on the heap and never deleted, so it stays usable for the rest of the
  // process.
  static ToonLiveSink* sink = new ToonLiveSink([] { return Analytics::initialized(); },
                                               [](QString name, Json properties) {
                                                 return Analytics::log(std::move(name), std::move(properties));
                                               },
                                               TimeSource::system());
  return *sink;
}

ToonLiveSink::ToonLiveSink(Ready ready, Deliver deliver, TimeSource& time)
    : _deliver(std::move(deliver)), _time(time) {
  // The chain begins with the analytics service's initialisation.
  auto first = _chain.enqueue<void>(std::move(ready));
  (void)first;
}

void ToonLiveSink::log(const QString& name, Json properties) {
  // The lambda copies the name and takes the properties by move; the chain runs it after every
  // earlier link.
  auto link = _chain.enqueue<void>(
      [this, name, properties = std::move(properties)]() mutable { return deliver(name, std::move(properties)); });
  (void)link;  // not awaited: the chain holds it
}

QCoro::Task<void> ToonLiveSink::deliver(QString name, Json properties) {
  // The delivery or 2 s, whichever ends first; the delivery may go on alone.
  PendingResult<void> over;
  auto delivery = [](Deliver deliver, QString name, Json properties, PendingResult<void> over) -> QCoro::Task<void> {
    try {
      auto sending = deliver(std::move(name), std::move(properties));
      co_await sending;
    } catch (...) {
    }
    over.complete();
  };
  auto limit = [](TimeSource& time, PendingResult<void> over) -> QCoro::Task<void> {
    auto waiting = time.delay(kToonSinkDeliveryLimit);
    co_await waiting;
    over.complete();
  };
  // Both tasks complete the same `over`. Because delivery swallows exceptions, a failed send still
  // completes it.
  auto sending = delivery(_deliver, std::move(name), std::move(properties), over);
  auto timing = limit(_time, over);
  (void)sending;
  (void)timing;
  auto done = over.result();
  // Only `over` is awaited, so the chain moves on after 2 s even if a slow delivery is still
  // running.
  co_await done;
}

}  // namespace ostrel::ui
