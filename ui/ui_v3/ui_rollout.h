// The rollout of the alternative skin. This build never switches the skin on:
// the network steps are empty and an answer is parsed and dropped.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/account/sign_in_seams.h"
#include "ui/foundation/json.h"
#include "ui/foundation/pending_result.h"

namespace ostrel::ui {

class TimeSource;

// The rollout document that the client-flags answer may carry under "ui_rollout".
struct UiRolloutConfig {
  bool enabled = false;
  QString experimentId;
  QStringList platforms;
  qint64 minBuild = 0;
  qint64 newV3ToonBp = 0;  // shares in basis points, 10000 = everyone
  qint64 newV3Bp = 0;
  qint64 existingV3Bp = 0;

  // None unless "ui_rollout" of `answer` is a well-formed version 1 document.
  static std::optional<UiRolloutConfig> fromResponse(const Json& answer);

  bool operator==(const UiRolloutConfig&) const = default;
};

class UiRollout {
 public:
  static UiRollout& shared();

  // Whether the rollout may be refreshed live; never on this platform.
  std::function<bool()> _liveSupported = [] { return false; };
  // The clock of the rollout's decisions.
  TimeSource* clock;
  // Forces a refresh of the client flags; assigned by the client flags, and
  // never called while `_liveSupported` answers false.
  std::function<QCoro::Task<void>()> _liveRefresh;

  bool bootstrapped() const { return _bootstrapped; }

  QCoro::Task<void> prefetch();
  // The last step of the local start-up.
  QCoro::Task<void> bootstrap();
  QCoro::Task<void> logExposure();
  QCoro::Task<void> syncBackend();
  // Parses the rollout of a client-flags answer and drops it.
  void onAnswer(const Json& answer);

 private:
  UiRollout();
  // Runs one step; a failure is logged, never passed on.
  static QCoro::Task<void> _guarded(QString name, std::function<QCoro::Task<void>()> step);

  bool _bootstrapped = false;
  // Kept for a build that rolls the skin out; nothing reads them here.
  bool _exposureLogged = false;
  bool _backendSynced = false;
  PendingResult<void> _ready = [] {
    PendingResult<void> done;
    done.complete();
    return done;
  }();
};

// The sign-in completion's sync with the backend, through the shared rollout;
// the entry installs it.
class SharedUiRolloutSync final : public UiRolloutSync {
 public:
  QCoro::Task<void> syncBackend() override {
    auto sync = UiRollout::shared().syncBackend();
    co_await sync;
  }
};

}  // namespace ostrel::ui
