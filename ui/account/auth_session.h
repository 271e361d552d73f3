// The end of every sign-in flow: one payload from the backend ("token",
// "config", "account_id" and optional profile and device-limit members) turned
// into a signed-in account.
#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"

namespace ostrel::ui {

// "token", "config" and "account_id" are strings that are not blank.
bool hasCompleteAuthPayload(const std::optional<Json>& payload);

// Signs the account in with `payload` under the sign-in `method` ("telegram",
// "email", "phone_qr", "link_qr", "tv_qr", or a resumed provisioning's). False
// only for an incomplete payload, with nothing changed. A payload whose
// "email", "tier" or "device_limit" has the wrong JSON type fails with
// FormatException before anything is written; later failures (a failed
// secure-store write while signing in) pass to the caller.
QCoro::Task<bool> completeAuthSession(QString method, std::optional<Json> payload);

// The sign-in method of a payload that resumeProvisioning gave: its
// "_provisioning_auth_method", removed from the payload; "pending" when it is
// missing or empty.
QString takeProvisioningAuthMethod(Json& payload);

}  // namespace ostrel::ui
