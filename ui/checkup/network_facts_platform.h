// The checkup's way to the platform's network facts: the "ostrel/network_facts"
// channel, a memo that lets one run ask it once, and the providers the checks
// call. No native side serves the channel on this platform: every call yields
// none, and the checks that need the facts report that they lack them.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/checkup/network_facts.h"
#include "ui/foundation/pending_result.h"

namespace ostrel::ui {

inline constexpr char kNetworkFactsChannel[] = "ostrel/network_facts";
inline constexpr char kNetworkChangesChannel[] = "ostrel/network_facts/changes";

// One notice of the native network watch.
struct CheckupNetworkEvent {
  QString pathKey;
  std::optional<QString> networkKey;
  bool reachable = false;
  bool operator==(const CheckupNetworkEvent&) const = default;
};

// A stream of network notices: events until it fails or ends.
class CheckupNetworkEventStream : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void event(const ostrel::ui::CheckupNetworkEvent& notice);
  void failed(const QString& reason);
  void ended();
};

class MethodChannelCheckupPlatform {
 public:
  virtual ~MethodChannelCheckupPlatform() = default;

  // The "snapshot" answer, or none.
  QCoro::Task<std::optional<QVariantMap>> snapshot();
  // The "tlsChain" answer for host:port, or none.
  QCoro::Task<std::optional<QVariantMap>> tlsChain(QString host, int port, std::chrono::milliseconds limit);
  // The stream of the changes channel; none on this platform.
  virtual std::shared_ptr<CheckupNetworkEventStream> networkChanges();

 private:
  // A map answer with its text-keyed entries; none for anything else and any failure.
  static QCoro::Task<std::optional<QVariantMap>> invoke(QString method, QVariant arguments);
};

// One run's view of the facts: loaded once, shared by the providers.
class NetworkFactsMemo {
 public:
  explicit NetworkFactsMemo(std::shared_ptr<MethodChannelCheckupPlatform> platform = nullptr);

  // Starts a new load and keeps it as the memo's answer.
  QCoro::Task<std::optional<NetworkFacts>> refresh();
  // The kept answer, or a new load when there is none.
  QCoro::Task<std::optional<NetworkFacts>> current();

 private:
  std::shared_ptr<MethodChannelCheckupPlatform> _platform;
  std::optional<PendingResult<std::optional<NetworkFacts>>> _load;
};

class PathProvider {
 public:
  virtual ~PathProvider() = default;
  virtual QCoro::Task<std::optional<PathSnapshot>> currentPath() = 0;
};

class WiFiProvider {
 public:
  virtual ~WiFiProvider() = default;
  virtual QCoro::Task<WiFiInfo> currentWiFi() = 0;
};

class InterfaceList {
 public:
  virtual ~InterfaceList() = default;
  virtual QCoro::Task<QStringList> globalIPv6Addresses() = 0;
};

class TlsInspector {
 public:
  virtual ~TlsInspector() = default;
  // Throws CheckupError when the chain cannot be had.
  virtual QCoro::Task<TlsChainSnapshot> inspect(QString host, int port, std::chrono::milliseconds limit) = 0;
};

// Always asks the platform again: the start of a run.
class LivePathProvider : public PathProvider {
 public:
  explicit LivePathProvider(std::shared_ptr<NetworkFactsMemo> memo) : _memo(std::move(memo)) {}
  QCoro::Task<std::optional<PathSnapshot>> currentPath() override;

 private:
  std::shared_ptr<NetworkFactsMemo> _memo;
};

class LiveWiFiProvider : public WiFiProvider {
 public:
  explicit LiveWiFiProvider(std::shared_ptr<NetworkFactsMemo> memo) : _memo(std::move(memo)) {}
  QCoro::Task<WiFiInfo> currentWiFi() override;

 private:
  std::shared_ptr<NetworkFactsMemo> _memo;
};

class LiveInterfaces : public InterfaceList {
 public:
  explicit LiveInterfaces(std::shared_ptr<NetworkFactsMemo> memo) : _memo(std::move(memo)) {}
  QCoro::Task<QStringList> globalIPv6Addresses() override;

 private:
  std::shared_ptr<NetworkFactsMemo> _memo;
};

class PlatformTlsInspector : public TlsInspector {
 public:
  explicit PlatformTlsInspector(std::shared_ptr<MethodChannelCheckupPlatform> platform = nullptr);
  QCoro::Task<TlsChainSnapshot> inspect(QString host, int port, std::chrono::milliseconds limit) override;

  // See parseTlsChain.
  static TlsChainSnapshot parse(const std::optional<QVariantMap>& answer) { return parseTlsChain(answer); }

 private:
  std::shared_ptr<MethodChannelCheckupPlatform> _platform;
};

}  // namespace ostrel::ui
