// The change-notifying wrapper that the cartoon screen drives: the step
// machine, every step stored at once and logged through the live sink.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "ui/foundation/json.h"
#include "ui/foundation/observable.h"
#include "ui/onboarding_toon/onboarding_flow_toon.h"

namespace ostrel::ui {

class ToonOnboardingModel final : public Observable {
  Q_OBJECT

 public:
  using Sink = std::function<void(const QString& name, Json properties)>;

  // `sink` is the live sink unless given; `region` is the device's unless given.
  explicit ToonOnboardingModel(std::shared_ptr<OnboardingToonStore> store, Sink sink = {},
                               std::optional<std::optional<QString>> region = std::nullopt);

  OnboardingToonStep step() const { return _flow ? _flow->step() : OnboardingToonStep::done; }
  bool failed() const { return _flow && _flow->failed(); }
  const OnboardingFlowToon* flow() const { return _flow ? &*_flow : nullptr; }
  // Whether the onboarding came to `done` from `protected` or `email`.
  bool endedConnected() const { return _endedConnected; }
  // The device region the slides were chosen for.
  const std::optional<QString>& region() const { return _region; }

  void begin(OnboardingToonStep start);
  bool send(const OnboardingToonEvent& event);
  void clearFailure();
  void log(const QString& name, Json properties);

 private:
  void persistAndLog(bool withLog = true);

  std::shared_ptr<OnboardingToonStore> _store;
  Sink _sink;
  std::optional<QString> _region;
  std::optional<OnboardingFlowToon> _flow;
  bool _endedConnected = false;
};

}  // namespace ostrel::ui
