// The UI's one way to the Ostrel service: the platform channel "ostrel/vpn",
// where every call is one round trip over the service pipe (connect, write one
// request line, read one response line, close) on a worker thread of its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <sys/types.h>

#include "ui/desktop/windows_service_protocol.h"
#include "ui/foundation/json.h"
#include "ui/foundation/ostrel_root.h"

namespace ostrel::ui {

// A `result` of another JSON type than the caller asked for.
class MethodResultTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole round trip's limit for `method`: 45 s for start and reload,
// 120 s for installUpdate, 20 s for the others.
int windowsServiceTimeLimitMs(const QString& method);

// The pipe's socket: $OSTREL_ROOT/run/ostrel/pipe.
QString windowsServicePipePath();

// The uid of the process at the other end of a connected Unix socket.
std::optional<uid_t> socketPeerUid(int socketFd);

// Whether a pipe served by `peer` may receive our requests (they carry the
// account's configuration): root, or our own user when `allowOwnUser`.
bool isTrustedServiceUid(uid_t peer, uid_t self, bool allowOwnUser);

class WindowsServiceChannel {
 public:
  struct Options {
    QString pipePath = windowsServicePipePath();
    std::function<int(const QString& method)> timeLimitMs = windowsServiceTimeLimitMs;
    std::function<std::optional<uid_t>(int socketFd)> peerUid = socketPeerUid;
    // Tests and debug runs set OSTREL_ROOT and run the service as themselves.
    bool allowOwnUser = !ostrelRoot().isEmpty();
  };

  static constexpr char kName[] = "ostrel/vpn";

  WindowsServiceChannel();
  explicit WindowsServiceChannel(Options options);

  const Options& options() const { return _options; }

  // The fifteen methods the service serves; any other fails with
  // MissingPluginException without touching the pipe.
  static const QStringList& allowedMethods();

  // The service's `result` (null for none). Failures arrive through the task:
  // PlatformException, MissingPluginException, or an encoding error.
  QCoro::Task<Json> invokeMethod(QString method, std::optional<Json> arguments = std::nullopt) const;

  // The result checked against the type asked for (bool, qint64, QString);
  // none stays none, another JSON type throws MethodResultTypeError.
  template <class T>
  QCoro::Task<std::optional<T>> invokeMethod(QString method, std::optional<Json> arguments = std::nullopt) const {
    auto call = invokeMethod(std::move(method), std::move(arguments));
    co_return resultAs<T>(co_await call);
  }

  // The result as an object (map form) or an array (list form), or none.
  QCoro::Task<std::optional<Json>> invokeMapMethod(QString method, std::optional<Json> arguments = std::nullopt) const;
  QCoro::Task<std::optional<Json>> invokeListMethod(QString method, std::optional<Json> arguments = std::nullopt) const;

  // One blocking round trip, as the worker runs it.
  WindowsPipeOutcome _pipeRoundTrip(const QByteArray& request, int timeLimitMs) const;
  // Write the request and read the reply on a connected socket;
  // `remainingMs` answers the milliseconds left of the round trip.
  static WindowsPipeOutcome _exchange(int socketFd, const QByteArray& request, const std::function<int()>& remainingMs);

  template <class T>
  static std::optional<T> resultAs(const Json& result);

 private:
  Options _options;
};

template <>
std::optional<bool> WindowsServiceChannel::resultAs<bool>(const Json& result);
template <>
std::optional<qint64> WindowsServiceChannel::resultAs<qint64>(const Json& result);
template <>
std::optional<QString> WindowsServiceChannel::resultAs<QString>(const Json& result);

}  // namespace ostrel::ui
