// The transport canary's first test: a bundle may offer a trial of another
// transport on a given network. The engine starts no canary on this platform,
// so a matching offer ends in the normal start and its outcome is reported as
// "not_attempted" (a report that sends nothing in this build).
#include "ui/api/api_client.h"
#include "ui/connection/config_builder.h"
#include "ui/connection/vud_ede_controller.h"

namespace ostrel::ui {
namespace {

QString offerText(const Json& offer, const char* key) {
  return offer.is_object() && offer.contains(key) && offer[key].is_string() ? jsonString(offer[key]) : QString();
}

}  // namespace

QCoro::Task<bool> VudEdeController::_transportCanaryNetworkMatches(Json offer) {
  auto ask = _engine.networkState();
  const VpnNetworkState network = co_await ask;
  const Json type = offer.is_object() && offer.contains("network_type") ? offer["network_type"] : Json();
  const Json generation =
      offer.is_object() && offer.contains("network_generation") ? offer["network_generation"] : Json();
  co_return VpnEngine::normalizeNetworkType(Json(network.type.toStdString())) == VpnEngine::normalizeNetworkType(type) &&
      network.generation == VpnEngine::normalizeNetworkGeneration(generation);
}

QCoro::Task<void> VudEdeController::_tryTransportCanary(Json offer, QString activeLink,
                                                        std::optional<AccountSessionSnapshot> session) {
  const QString canaryLink = offerText(offer, "link");
  if (canaryLink.isEmpty() || canaryLink == activeLink) co_return;
  auto life = _lifeToken();
  try {
    auto matches = _transportCanaryNetworkMatches(offer);
    if (!co_await matches || life.expired()) co_return;
    const QString canaryConfig = buildCoreConfig(canaryLink, {.suppressRuntimeLogs = true});
    auto start = VpnEngine::startTransportCanary(canaryConfig, _diagnosticContextId, offer,
                                                 buildCoreConfig(activeLink), buildFallbackCoreConfigs(activeLink));
    const std::optional<qint64> canary = co_await start;
    if (life.expired() || canary) co_return;  // a started canary has no road on this platform
    auto again = _transportCanaryNetworkMatches(offer);
    if (!co_await again || life.expired() || !session) co_return;
    auto report = ApiClient::reportTransportCanaryOutcome(session->token(), {QStringLiteral("not_attempted")});
    co_await report;
  } catch (...) {
    // A failed trial ends in the normal start.
  }
}

}  // namespace ostrel::ui
