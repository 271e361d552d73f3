// Account: the route policies of the last configuration bundle, stored in
// the preferences in their encoded form; none removes the key.
#include "ui/account/account.h"
#include "ui/account/account_state.h"
#include "ui/foundation/preference_keys.h"

namespace ostrel::ui {

using namespace account_detail;
using prefkeys::name;

namespace {

// Writes the encoded text under the key's name, or removes the key when there is no text. Each
// branch awaits the preference task, so the returned task finishes only after the backend holds
// the change.
QCoro::Task<void> storeOrRemove(prefkeys::JsonKey key, std::optional<QString> encoded) {
  if (encoded) {
    auto write = prefs().setString(name(key), *encoded);
    co_await write;
  } else {
    auto remove = prefs().remove(name(key));
    co_await remove;
  }
}

}  // namespace

QCoro::Task<void> Account::setConnectRacePolicy(ConnectRacePolicy policy) {
  return storeOrRemove(prefkeys::kConnectRacePolicy, policy.encode());
}

ConnectRacePolicy Account::connectRacePolicy() {
  // Per the tests, a missing key, text that does not parse, and a value of another type all read
  // as a default-constructed ConnectRacePolicy.
  return ConnectRacePolicy::decode(prefs().getString(name(prefkeys::kConnectRacePolicy)));
}

QCoro::Task<void> Account::setProbePolicy(std::optional<ProbePolicy> policy) {
  // An absent policy maps to no text, so the key is dropped instead of holding an empty string.
  return storeOrRemove(prefkeys::kProbePolicy, policy ? std::optional<QString>(policy->encode()) : std::nullopt);
}

std::optional<ProbePolicy> Account::probePolicy() {
  // Unreadable or absent text reads as nullopt.
  return ProbePolicy::decode(prefs().getString(name(prefkeys::kProbePolicy)));
}

QCoro::Task<void> Account::setRetryBrakePolicy(std::optional<RetryBrakePolicy> policy) {
  return storeOrRemove(prefkeys::kRetryBrakePolicy, policy ? std::optional<QString>(policy->encode()) : std::nullopt);
}

}  // namespace ostrel::ui
