/*
 * Connects the checkup to the platform's network-facts channel and adapts the answers for the
 * checks. invoke is the single point of contact: it calls the plugin and reduces any failure or
 * non-map answer to none. NetworkFactsMemo keeps the pending result of one load, so providers that
 * call current() share that answer, while LivePathProvider calls refresh() and starts a new one.
 * PlatformTlsInspector asks for a chain per host and passes the answer to parseTlsChain.
 */
#include "ui/checkup/network_facts_platform.h"

#include "ui/foundation/plugin_channels.h"

namespace ostrel::ui {

namespace {

// A null platform is replaced by a new default one, so _platform is never null afterwards.
std::shared_ptr<MethodChannelCheckupPlatform> orDefault(std::shared_ptr<MethodChannelCheckupPlatform> platform) {
  return platform ? std::move(platform) : std::make_shared<MethodChannelCheckupPlatform>();
}

QCoro::Task<std::optional<NetworkFacts>> load(std::shared_ptr<MethodChannelCheckupPlatform> platform) {
  auto call = platform->snapshot();
  const auto answer = co_await call;
  // A missing answer yields no facts at all, not an empty snapshot.
  if (!answer) co_return std::nullopt;
  co_return parseNetworkFacts(*answer);
}

}  // namespace

QCoro::Task<std::optional<QVariantMap>> MethodChannelCheckupPlatform::snapshot() {
  return invoke(QStringLiteral("snapshot"), {});
}

QCoro::Task<std::optional<QVariantMap>> MethodChannelCheckupPlatform::tlsChain(QString host, int port,
                                                                                std::chrono::milliseconds limit) {
  return invoke(QStringLiteral("tlsChain"),
                QVariantMap{{QStringLiteral("host"), host},
                            {QStringLiteral("port"), port},
                            {QStringLiteral("timeoutMs"), static_cast<qlonglong>(limit.count())}});
}

// No stream is offered, so callers must handle a null pointer.
std::shared_ptr<CheckupNetworkEventStream> MethodChannelCheckupPlatform::networkChanges() { return nullptr; }

QCoro::Task<std::optional<QVariantMap>> MethodChannelCheckupPlatform::invoke(QString method, QVariant arguments) {
  QVariant answer;
  try {
    auto call = invokePlugin(QString::fromLatin1(kNetworkFactsChannel), method, arguments);
    answer = co_await call;
  } catch (...) {
    // No native side, a platform error or a missing method: the platform knows nothing.
    co_return std::nullopt;
  }
  if (answer.typeId() == QMetaType::QVariantMap) co_return answer.toMap();
  if (answer.typeId() == QMetaType::QVariantHash) {
    QVariantMap map;
    const QVariantHash hash = answer.toHash();
    for (auto it = hash.begin(); it != hash.end(); ++it) map.insert(it.key(), it.value());
    co_return map;
  }
  // A list, text or other value counts as no answer, like a failure.
  co_return std::nullopt;
}

NetworkFactsMemo::NetworkFactsMemo(std::shared_ptr<MethodChannelCheckupPlatform> platform)
    : _platform(orDefault(std::move(platform))) {}

QCoro::Task<std::optional<NetworkFacts>> NetworkFactsMemo::refresh() {
  auto pending = PendingResult<std::optional<NetworkFacts>>::fromTask(load(_platform));
  // The pending load is stored before the await, so current() calls made during the load wait on
  // it and do not start another.
  _load = pending;
  auto wait = pending.result();
  auto facts = co_await wait;
  co_return facts;
}

QCoro::Task<std::optional<NetworkFacts>> NetworkFactsMemo::current() {
  if (!_load) {
    auto fresh = refresh();
    auto facts = co_await fresh;
    co_return facts;
  }
  // A finished load is returned again without asking the platform, until refresh replaces it.
  auto wait = _load->result();
  auto facts = co_await wait;
  co_return facts;
}

QCoro::Task<std::optional<PathSnapshot>> LivePathProvider::currentPath() {
  // The coroutine awaits through a local copy of the shared memo.
  auto memo = _memo;
  // refresh rather than current, so each call asks the platform again and replaces the memo's
  // answer for the other providers.
  auto call = memo->refresh();
  const auto facts = co_await call;
  if (!facts) co_return std::nullopt;
  co_return facts->path;
}

QCoro::Task<WiFiInfo> LiveWiFiProvider::currentWiFi() {
  auto memo = _memo;
  auto call = memo->current();
  const auto facts = co_await call;
  // The same reason parseWiFi gives for a missing Wi-Fi value.
  if (!facts) co_return WiFiUnavailable{QStringLiteral("no_wifi_info")};
  co_return facts->wifi;
}

QCoro::Task<QStringList> LiveInterfaces::globalIPv6Addresses() {
  auto memo = _memo;
  auto call = memo->current();
  const auto facts = co_await call;
  if (!facts || !facts->path) co_return QStringList{};
  co_return facts->path->ipv6Globals;
}

PlatformTlsInspector::PlatformTlsInspector(std::shared_ptr<MethodChannelCheckupPlatform> platform)
    : _platform(orDefault(std::move(platform))) {}

QCoro::Task<TlsChainSnapshot> PlatformTlsInspector::inspect(QString host, int port, std::chrono::milliseconds limit) {
  auto platform = _platform;
  auto call = platform->tlsChain(host, port, limit);
  const auto answer = co_await call;
  // A none answer makes parse throw CheckupError "tls_chain_unavailable".
  co_return parse(answer);
}

}  // namespace ostrel::ui
