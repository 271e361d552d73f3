// The backend's route policy: the object `route_policy` of a configuration
// bundle answer. Its three blocks (probe, race, brake) are read by
// ProbePolicy, ConnectRacePolicy and RetryBrakePolicy; this file holds the
// version rule they share.
#pragma once

#include <string_view>

#include "ui/foundation/json.h"

namespace ostrel::ui {

// True when `routePolicy` is an object whose "version" reads 1 by the number
// rule (so 1.0 counts); any other document is ignored as a whole.
bool routePolicyIsVersionOne(const Json& routePolicy);

// The block `key` of a version-1 route policy, whatever its type; null when
// the document is ignored or has no such member.
const Json* routePolicyBlock(const Json& routePolicy, std::string_view key);

}  // namespace ostrel::ui
