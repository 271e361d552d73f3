/*
 * Checks that a route policy's version reads as 1 by the rounding number rule before any of its
 * blocks is handed out.
 */
#include "ui/records/route_policy.h"

#include "ui/records/lenient_json.h"

namespace ostrel::ui {

bool routePolicyIsVersionOne(const Json& routePolicy) {
  return _asInt(jsonMember(routePolicy, "version")) == 1;
}

const Json* routePolicyBlock(const Json& routePolicy, std::string_view key) {
  if (!routePolicyIsVersionOne(routePolicy)) return nullptr;
  return jsonMember(routePolicy, key);
}

}  // namespace ostrel::ui
