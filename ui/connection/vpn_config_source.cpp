/*
 * Turns one /api/sub fetch from the API client into the controller's snapshot. fetch hands the
 * session token, the wanted country and the avoid and sweep options to ApiClient::fetchSub, awaits
 * its result and copies that result field by field.
 */
#include "ui/connection/vpn_config_source.h"

#include "ui/api/api_client.h"

namespace ostrel::ui {

VpnSubscriptionSnapshot VpnSubscriptionSnapshot::fromFetchResult(const SubFetchResult& result) {
  // limit and error are renamed to deviceLimit and errorKey, and both transport offers are set
  // empty here whatever the result holds.
  return {
      .status = result.status,
      .config = result.config,
      .configs = result.configs,
      .retryAfterSeconds = result.retryAfterSeconds,
      .deviceLimit = result.limit,
      .errorKey = result.error,
      .diagnosticContextId = result.diagnosticContextId,
      .routeDiagnosticContextId = result.routeDiagnosticContextId,
      .probePolicy = result.probePolicy,
      .connectRacePolicy = result.connectRacePolicy,
      .retryBrakePolicy = result.retryBrakePolicy,
      .transportCanary = std::nullopt,
      .sidecarOffer = std::nullopt,
      .location = result.location,
  };
}

QCoro::Task<VpnSubscriptionSnapshot> ApiVpnConfigSource::fetch(QString token, QString country,
                                                               VpnConfigFetchOptions options) {
  // Each option maps one to one onto a field of fetchSub's request; the test shows them reaching
  // the query as avoid, avoid_transport and an upper-cased country.
  auto call = ApiClient::fetchSub(token, {.avoid = options.avoid,
                                          .avoidTransport = options.avoidTransport,
                                          .country = country,
                                          .sweepAllBases = options.sweepAllBases});
  const SubFetchResult result = co_await call;
  co_return VpnSubscriptionSnapshot::fromFetchResult(result);
}

}  // namespace ostrel::ui
