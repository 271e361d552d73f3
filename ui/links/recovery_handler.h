// Redeeming a recovery code: the backend answers a bundle of connection
// links, which is checked link by link, stored as the account's links and, when
// the tunnel runs, applied to it at once. Each step sits behind a small
// interface so the sequence can be driven by fakes; the application keeps one
// handler over the production steps.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/records/recovery_types.h"

namespace ostrel::ui {

// A bundle whose every link was checked and built.
struct ValidatedRecoveryBundle {
  QString config;                  // the active link
  QStringList links;               // the active link, then the distinct others
  QString coreConfig;              // built from the active link
  QStringList fallbackCoreConfigs; // built from links after the first, in order
};

enum class RecoveryApplyOutcome {
  applied,
  savedForReconnect,
  superseded,
  noSession,
  unauthorized,
  forbidden,
  alreadyUsed,
  deviceLimit,
  expired,
  invalidBundle,
  persistenceFailed,
  unavailable,
};

QString toString(RecoveryApplyOutcome outcome);

class RecoveryRedeemer {
 public:
  virtual ~RecoveryRedeemer() = default;
  virtual QCoro::Task<RecoveryRedeemResult> redeem(QString token, RecoveryPayload payload) = 0;
};

class RecoverySessionStore {
 public:
  virtual ~RecoverySessionStore() = default;
  // "" when signed out.
  virtual QString currentToken() = 0;
  virtual QCoro::Task<void> saveBundle(QString config, QStringList links) = 0;
};

class RecoveryVpnRuntime {
 public:
  virtual ~RecoveryVpnRuntime() = default;
  virtual QCoro::Task<bool> isRunning() = 0;
  virtual QCoro::Task<void> reload(QString coreConfig, QStringList fallbackCoreConfigs) = 0;
};

class ApiRecoveryRedeemer final : public RecoveryRedeemer {
 public:
  QCoro::Task<RecoveryRedeemResult> redeem(QString token, RecoveryPayload payload) override;
};

class AccountRecoverySessionStore final : public RecoverySessionStore {
 public:
  QString currentToken() override;
  QCoro::Task<void> saveBundle(QString config, QStringList links) override;
};

class EngineRecoveryVpnRuntime final : public RecoveryVpnRuntime {
 public:
  QCoro::Task<bool> isRunning() override;
  QCoro::Task<void> reload(QString coreConfig, QStringList fallbackCoreConfigs) override;
};

class RecoveryHandler {
 public:
  RecoveryHandler(std::shared_ptr<RecoveryRedeemer> redeemer, std::shared_ptr<RecoverySessionStore> session,
                  std::shared_ptr<RecoveryVpnRuntime> vpn);
  // Over the production steps.
  RecoveryHandler();

  // Raised by every call of handle; a call that finds it moved on (or the
  // token changed) at a checkpoint ends as superseded.
  qint64 generation() const { return _generation; }

  // Redeems, checks, stores and applies; never throws.
  QCoro::Task<RecoveryApplyOutcome> handle(RecoveryPayload payload);

  // The checked bundle, or none when anything in it is refused: no bundle or
  // no active link, more than 16 entries or links, a link over 16384
  // characters, not a URI, not "vless", or not buildable.
  static std::optional<ValidatedRecoveryBundle> _validate(const std::optional<RecoveryConfigBundle>& bundle);

 private:
  std::shared_ptr<RecoveryRedeemer> _redeemer;
  std::shared_ptr<RecoverySessionStore> _session;
  std::shared_ptr<RecoveryVpnRuntime> _vpn;
  qint64 _generation = 0;
};

}  // namespace ostrel::ui
