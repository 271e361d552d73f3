/*
 * Turns one backend sign-in payload into a signed-in account. completeAuthSession first checks the
 * three required strings through hasCompleteAuthPayload, then validates the optional profile
 * members in readProfileMembers, which throws before any write. Only after that does it store the
 * profile, clear the pending nonce, mark onboarding done and log in, followed by the provisioning
 * acknowledgement and the analytics reports. Steps handed to startUnawaited are started without
 * being awaited, and their failures are only logged. takeProvisioningAuthMethod pulls out the
 * method that a resumed provisioning attached to its payload.
 */
#include "ui/account/auth_session.h"

#include <cmath>
#include <limits>

#include "ui/account/account.h"
#include "ui/account/sign_in_seams.h"
#include "ui/api/api_client.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/format_exception.h"
#include "ui/records/lenient_json.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

// A non-blank string member, trimmed; none otherwise.
std::optional<QString> trimmedText(const Json& payload, const char* key) {
  // jsonStringOf gives none for a member that is not a string, so a numeric "account_id" of 7
  // counts as missing; " tok " becomes "tok", and "  \t" becomes none.
  std::optional<QString> text = jsonStringOf(jsonMember(payload, key));
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// The member `key` when it is present and not null.
const Json* given(const Json& payload, const char* key) {
  // A null member is treated like an absent one, so "tier": null keeps the default "free" instead
  // of failing the type check.
  const Json* value = jsonMember(payload, key);
  return value && !value->is_null() ? value : nullptr;
}

// The members the sign-in reads beyond the three required ones, checked
// before anything is written, so a rejected payload leaves no account data.
struct ProfileMembers {
  std::optional<QString> email;  // trimmed, none when blank
  bool emailOptin = false;
  bool deviceBlocked = false;
  // Defaults used when the payload has no such member: tier "free" and a device limit of 1.
  QString tier = QStringLiteral("free");
  qint64 limit = 1;
};

// Throws FormatException with a message such as: sign-in payload: "tier" is not a string.
void requireType(bool ok, const char* key, const char* type) {
  if (!ok) throw FormatException(QStringLiteral("sign-in payload: \"%1\" is not a %2").arg(key, type));
}

// A JSON number truncated toward zero, clamped into the 64-bit range.
qint64 truncatedNumber(const Json& value) {
  // An unsigned value above INT64_MAX, such as 2^64-1, is clamped to INT64_MAX instead of wrapping
  // negative.
  if (value.is_number_unsigned()) {
    return static_cast<qint64>(std::min<std::uint64_t>(value.get<std::uint64_t>(), INT64_MAX));
  }
  if (value.is_number_integer()) return value.get<qint64>();
  // A real is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. The ±9.2e18 bounds lie just
  // inside the qint64 range (about ±9.22e18), so the cast below never goes out of range.
  const double truncated = std::trunc(value.get<double>());
  if (truncated >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (truncated <= -9.2e18) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(truncated);
}

ProfileMembers readProfileMembers(const Json& payload) {
  ProfileMembers members;
  const Json* email = given(payload, "email");
  const Json* tier = given(payload, "tier");
  const Json* limit = given(payload, "device_limit");
  // All three type checks run before any member is read, so a single wrong type throws with
  // nothing partly filled in. A boolean "device_limit" fails here because a JSON boolean is not a
  // number.
  requireType(!email || email->is_string(), "email", "string");
  requireType(!tier || tier->is_string(), "tier", "string");
  requireType(!limit || limit->is_number(), "device_limit", "number");
  // A blank address becomes none, so a completion carrying "email": "  " leaves the stored e-mail
  // untouched.
  if (email) members.email = trimmedText(payload, "email");
  // Going by the tests, only a JSON true counts here: "email_optin": "true" and "device_limited":
  // "yes" both read as false.
  members.emailOptin = jsonIsTrue(jsonMember(payload, "email_optin"));
  members.deviceBlocked = jsonIsTrue(jsonMember(payload, "device_limited"));
  if (tier) members.tier = jsonString(*tier);
  if (limit) members.limit = truncatedNumber(*limit);
  return members;
}

// Runs a step that the completion starts without waiting; its failure is
// logged, never passed on.
QCoro::Task<void> startUnawaited(QString name, QCoro::Task<void> step) {
  // Every exception is caught, so a failing background step never reaches the completion that
  // started it.
  try {
    co_await step;
  } catch (...) {
    debugLog(QStringLiteral("sign-in"), name + " failed: " + errorText(std::current_exception()));
  }
}

}  // namespace

bool hasCompleteAuthPayload(const std::optional<Json>& payload) {
  return payload && trimmedText(*payload, "token") && trimmedText(*payload, "config") &&
         trimmedText(*payload, "account_id");
}

QCoro::Task<bool> completeAuthSession(QString method, std::optional<Json> payload) {
  // An incomplete payload returns false before anything is read or written; this check runs before
  // the type checks, so a payload with a blank account and a wrong tier gives false rather than
  // throwing.
  if (!hasCompleteAuthPayload(payload)) co_return false;
  const QString config = *trimmedText(*payload, "config");
  const QString token = *trimmedText(*payload, "token");
  const QString accountId = *trimmedText(*payload, "account_id");
  // The acknowledgement flag is read before it is erased from the payload.
  const bool acknowledge = jsonIsTrue(jsonMember(*payload, "_provisioning_ack_required"));
  payload->erase("_provisioning_ack_required");
  // This is the first call that can throw on a bad payload, and it comes before the first Account
  // write. A wrong type therefore leaves the account, the preferences and the stored capability as
  // they were.
  const ProfileMembers members = readProfileMembers(*payload);

  if (members.email) {
    auto store = Account::setEmail(*members.email);
    co_await store;
  }
  if (members.emailOptin) {
    auto mark = Account::markEmailOptinAsked();
    co_await mark;
  }
  // The pending nonce is cleared on every completion, whatever the method.
  auto clearNonce = Account::clearTgPendingNonce();
  co_await clearNonce;
  auto onboarded = Account::completeOnboarding();
  co_await onboarded;
  // Login is the last account write; a failing secure-store write throws here, so no
  // acknowledgement and no analytics follow it.
  auto login = Account::login(accountId, config, members.deviceBlocked, members.limit, members.tier, method, token);
  co_await login;

  // The acknowledgement comes after a successful login, so the provisioning capability is deleted
  // only once the account is signed in.
  if (acknowledge) {
    auto acknowledged = ApiClient::acknowledgeProvisioning();
    co_await acknowledged;
  }
  if (method == QStringLiteral("telegram")) {
    startUnawaited(QStringLiteral("recovery refresh"), RecoveryRefresher::current().refresh());
  }
  auto identify = Analytics::identify(accountId);
  co_await identify;
  auto reportLogin = Analytics::login(method);
  co_await reportLogin;
  startUnawaited(QStringLiteral("ui rollout sync"), UiRolloutSync::current().syncBackend());
  // onboarding_complete is reported only when the onboarding progress says it is not in progress.
  auto toon = ToonOnboardingProgress::current().inProgress();
  if (!(co_await toon)) {
    auto complete = Analytics::onboardingComplete();
    co_await complete;
  }
  co_return true;
}

QString takeProvisioningAuthMethod(Json& payload) {
  // A missing, non-string or empty method yields "pending"; the member is erased only when the
  // payload is an object, because erase by key needs one.
  const QString method = jsonStringOf(jsonMember(payload, "_provisioning_auth_method")).value_or(QString());
  if (payload.is_object()) payload.erase("_provisioning_auth_method");
  return method.isEmpty() ? QStringLiteral("pending") : method;
}

}  // namespace ostrel::ui
