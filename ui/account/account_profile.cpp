// Account: the stored route policies and the profile and sign-in state kept
// in the preferences, and the Telegram nonce kept with the secrets.
#include "ui/account/account.h"
#include "ui/account/account_state.h"
#include "ui/foundation/preference_keys.h"

namespace ostrel::ui {

using namespace account_detail;
using prefkeys::name;

namespace {

// This is shared by the one-way flags below. Nothing in this file writes them back to false.
QCoro::Task<void> setBoolTrue(prefkeys::BoolKey key) {
  auto write = prefs().setBool(name(key), true);
  co_await write;
}

}  // namespace

// ---- Stored policies ----

QString Account::retryBrakeCursor() { return prefkeys::read(prefs(), prefkeys::kRetryBrakeCursor).value_or(QString()); }

// The cursor is stored as given. An empty cursor is written as an empty string rather than
// removing the key.
QCoro::Task<void> Account::setRetryBrakeCursor(QString cursor) {
  auto write = prefs().setString(name(prefkeys::kRetryBrakeCursor), cursor);
  co_await write;
}

qint64 Account::nativeFailoverSequence() {
  // A sequence that was never stored reads as 0.
  return prefkeys::read(prefs(), prefkeys::kNativeFailoverSequence).value_or(0);
}

QCoro::Task<bool> Account::clearLegacyXhttpSnooze() {
  const QString key = name(prefkeys::kXhttpSnoozeUntil);
  // The presence check makes a second call answer false without touching the backend.
  if (!prefs().containsKey(key)) co_return false;
  try {
    auto remove = prefs().remove(key);
    co_await remove;
  } catch (...) {
    co_return false;
  }
  co_return true;
}

// ---- Profile and sign-in state ----

QString Account::country() { return countryListenable().value(); }

ObservableValue<QString>& Account::countryListenable() {
  static ObservableValue<QString>* country = new ObservableValue<QString>();  // lives as long as the process
  return *country;
}

QCoro::Task<void> Account::setCountry(QString country) {
  // For example, " de " becomes "DE". A blank or all-whitespace input removes the key instead.
  const QString code = country.trimmed().toUpper();
  if (code.isEmpty()) {
    auto remove = prefs().remove(name(prefkeys::kCountry));
    co_await remove;
  } else {
    auto write = prefs().setString(name(prefkeys::kCountry), code);
    co_await write;
  }
  // Listeners are told only after the preference change has been awaited. If that write throws,
  // the observable keeps its old value.
  countryListenable().setValue(code);
}

// The read for this key yields the list directly. An unset key reads as an empty list.
QStringList Account::priorities() { return prefkeys::read(prefs(), prefkeys::kPriorities); }

QCoro::Task<void> Account::setPriorities(QStringList priorities) {
  auto write = prefs().setStringList(name(prefkeys::kPriorities), priorities);
  co_await write;
}

QString Account::accountId() { return prefkeys::read(prefs(), prefkeys::kAccountId).value_or(QString()); }

QString Account::authMethod() { return prefkeys::read(prefs(), prefkeys::kAuthMethod).value_or(QString()); }

QString Account::email() { return prefkeys::read(prefs(), prefkeys::kUserEmail).value_or(QString()); }

// Because setEmail trims, an address of only spaces is stored as empty and hasEmail is false.
bool Account::hasEmail() { return !email().isEmpty(); }

QCoro::Task<void> Account::setEmail(QString email) {
  auto write = prefs().setString(name(prefkeys::kUserEmail), email.trimmed());
  co_await write;
}

bool Account::emailMarketing() { return prefkeys::read(prefs(), prefkeys::kEmailMarketing).value_or(false); }

QCoro::Task<void> Account::setEmailMarketing() { return setBoolTrue(prefkeys::kEmailMarketing); }

bool Account::emailOptinAsked() { return prefkeys::read(prefs(), prefkeys::kEmailOptinAsked).value_or(false); }

QCoro::Task<void> Account::markEmailOptinAsked() { return setBoolTrue(prefkeys::kEmailOptinAsked); }

bool Account::onboarded() { return prefkeys::read(prefs(), prefkeys::kOnboarded).value_or(false); }

QCoro::Task<void> Account::completeOnboarding() { return setBoolTrue(prefkeys::kOnboarded); }

// The nonce is served from memory, which init fills from the secret store, not read from the store
// on each call.
QString Account::tgPendingNonce() { return state().tgPendingNonce; }

QCoro::Task<void> Account::setTgPendingNonce(QString nonce) {
  // Memory is updated before the secret write is awaited, so readers see the new nonce even while
  // the write is still pending or if it fails.
  state().tgPendingNonce = nonce;
  auto write = state().sessionSecretStore.backend()->write(QString::fromLatin1(kTgPendingNonceSecretKey), nonce);
  co_await write;
}

QCoro::Task<void> Account::clearTgPendingNonce() {
  // The clear follows the same order: memory first, then the secret removal.
  state().tgPendingNonce.clear();
  auto remove = state().sessionSecretStore.backend()->remove(QString::fromLatin1(kTgPendingNonceSecretKey));
  co_await remove;
}

}  // namespace ostrel::ui
