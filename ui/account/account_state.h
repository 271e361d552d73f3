// The process-wide state behind Account's static members, shared by the
// files that implement it. Nothing outside Account includes this.
#pragma once

#include <memory>

#include "platform/device/device.h"
#include "ui/account/session_secret_snapshot.h"
#include "ui/account/session_secret_store.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/serial_chain.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui::account_detail {

struct AccountState {
  std::shared_ptr<Preferences> p;  // set by init
  SessionSecretSnapshot sessionSecrets;
  SessionSecretStore sessionSecretStore;
  SerialChain sessionMutation;
  qint64 sessionGeneration = 0;
  QString tgPendingNonce;

  // Sources that tests replace.
  TimeSource* time = &TimeSource::system();
  std::shared_ptr<const SecretStorageBackend> secrets;  // null: the platform's
  std::shared_ptr<const platform::device::DeviceSource> deviceSource;  // null: the system's
  std::optional<QStringList> revokedConfigDigests;  // none: the build's
};

AccountState& state();

// The preferences handle; a use before init is a programming error.
Preferences& prefs();

// The stored half of a sign-out: removes the older session preferences, then
// clears the secure document and the "sessionSecretClearPending" flag. A
// failure of the clear or of the flag's removal leaves the flag set, so that
// the next start finishes the job before it reads anything.
QCoro::Task<void> finishStoredClear();

// The current time in whole Unix seconds.
qint64 nowSeconds();

}  // namespace ostrel::ui::account_detail
