/*
 * Wraps the onboarding step machine in an Observable: begin creates the flow for the region and
 * start step, and send passes each event to it. Each accepted step is written to the store without
 * waiting, logged through the sink and followed by changed. Until begin runs, send refuses
 * everything and step() reads done.
 */
#include "ui/onboarding_toon/toon_onboarding_model.h"

#include "ui/onboarding_toon/toon_live_sink.h"
#include "ui/onboarding_toon/toon_onboarding.h"

namespace ostrel::ui {

// The nested optional separates "not given" (outer empty: use the device region) from "given as no
// region" (inner empty, kept).
ToonOnboardingModel::ToonOnboardingModel(std::shared_ptr<OnboardingToonStore> store, Sink sink,
                                         std::optional<std::optional<QString>> region)
    : _store(std::move(store)),
      _sink(sink ? std::move(sink)
                 : Sink([](const QString& name, Json properties) { ToonLiveSink::shared().log(name, std::move(properties)); })),
      _region(region ? *region : ToonOnboarding::deviceRegion()) {}

void ToonOnboardingModel::begin(OnboardingToonStep start) {
  // 1: before anything is written.
  const std::optional<OnboardingToonStep> stored = _store ? _store->stored() : std::nullopt;
  // 2
  _flow.emplace(_region, start);
  // 3
  if (!stored) {
    // The slide count comes from the flow just made for this region, so it reflects the region's
    // slide list.
    log(QStringLiteral("onboarding_start"),
        Json{{"flow", "toon"}, {"slides", std::to_string(_flow->slideList().size())}});
  }
  // 4-5
  persistAndLog();
  emit changed();
}

bool ToonOnboardingModel::send(const OnboardingToonEvent& event) {
  if (!_flow) return false;
  const OnboardingToonStep before = _flow->step();
  // Remembered so a refused event that only flips the failure mark still notifies, and one that
  // changes nothing stays silent.
  const bool markBefore = _flow->failed();
  if (_flow->handle(event)) {
    // A back step is stored but not logged.
    persistAndLog(!std::holds_alternative<ToonBack>(event));
    if (_flow->step() == OnboardingToonStep::done) {
      // Only a finish from protected_ or email counts as connected; persistAndLog logs no step at
      // done, so onboarding_complete is the only event then.
      _endedConnected = before == OnboardingToonStep::protected_ || before == OnboardingToonStep::email;
      log(QStringLiteral("onboarding_complete"), Json{{"connected", _endedConnected ? "1" : "0"}, {"flow", "toon"}});
    }
    emit changed();
    return true;
  }
  if (_flow->failed() != markBefore) emit changed();
  return false;
}

void ToonOnboardingModel::clearFailure() {
  if (!_flow || !_flow->failed()) return;
  _flow->clearFailure();
  emit changed();
}

void ToonOnboardingModel::log(const QString& name, Json properties) { _sink(name, std::move(properties)); }

void ToonOnboardingModel::persistAndLog(bool withLog) {
  if (!_flow) return;
  // Not awaited: storing never holds the flow up.
  if (_store) {
    // The write task is dropped unawaited, so a failing write neither throws here nor stops the
    // step.
    auto writing = _store->write(_flow->storedStep());
    (void)writing;
  }
  if (_flow->step() != OnboardingToonStep::done && withLog) {
    log(QStringLiteral("onboarding_step"), Json{{"step", storedForm(_flow->step()).toStdString()}, {"flow", "toon"}});
  }
}

}  // namespace ostrel::ui
