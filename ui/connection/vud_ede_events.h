// The connection controller's phase and its one-off events. Events share one
// broadcast stream of the VudEdeEvent base; listeners tell the classes apart
// with dynamic_cast (or eventName).
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "ui/messages/message_center.h"
#include "ui/records/exit_locations.h"

namespace ostrel::ui {

// `blocked`: the tunnel is down while the service's kill switch still holds
// the machine's traffic.
enum class VudEdePhase { disconnected, connecting, connected, disconnecting, blocked };

QString phaseName(VudEdePhase phase);

// Whether the phase may move from `from` to `to`: a connect begins from
// disconnected (or blocked, through the disconnect the toggle runs first); the
// status sync takes a running tunnel or an active kill switch over from
// disconnected; a switch runs from connected as connecting; a disconnect or a
// cancel runs as disconnecting; every phase may fall back to disconnected.
bool isPhaseTransition(VudEdePhase from, VudEdePhase to);

// The kind of a failure event, worked out when it is emitted.
enum class ConnectFailure { network, other, permission, consent };

class VudEdeEvent {
 public:
  virtual ~VudEdeEvent() = default;
  // The class's name, for logs and tests.
  virtual QString eventName() const = 0;
  // A copy that outlives the stream's emission (the pet animation holds
  // events back while the pet is in the air).
  virtual std::shared_ptr<const VudEdeEvent> clone() const = 0;
};

#define OSTREL_VUD_EDE_EVENT_NAME(Name)                                    \
  QString eventName() const override { return QStringLiteral(#Name); } \
  std::shared_ptr<const VudEdeEvent> clone() const override { return std::make_shared<Name>(*this); }

class ServerChangedEvent final : public VudEdeEvent {
 public:
  OSTREL_VUD_EDE_EVENT_NAME(ServerChangedEvent)
};

class ServerSwitchStayedEvent final : public VudEdeEvent {
 public:
  OSTREL_VUD_EDE_EVENT_NAME(ServerSwitchStayedEvent)
};

class ExitCountryFallbackEvent final : public VudEdeEvent {
 public:
  ExitCountryFallbackEvent(QString requested, QString served, ExitLocationReason reason)
      : requested(std::move(requested)), served(std::move(served)), reason(reason) {}
  OSTREL_VUD_EDE_EVENT_NAME(ExitCountryFallbackEvent)

  QString requested;
  QString served;  // may be empty
  ExitLocationReason reason;
};

class ExitCountryRateLimitedEvent final : public VudEdeEvent {
 public:
  OSTREL_VUD_EDE_EVENT_NAME(ExitCountryRateLimitedEvent)
};

class DeviceLimitEvent final : public VudEdeEvent {
 public:
  explicit DeviceLimitEvent(qint64 limit) : limit(limit) {}
  OSTREL_VUD_EDE_EVENT_NAME(DeviceLimitEvent)

  qint64 limit;
};

class SessionExpiredEvent final : public VudEdeEvent {
 public:
  OSTREL_VUD_EDE_EVENT_NAME(SessionExpiredEvent)
};

class ConnectErrorEvent final : public VudEdeEvent {
 public:
  explicit ConnectErrorEvent(bool network, std::optional<QString> message = std::nullopt)
      : network(network), message(std::move(message)) {}
  OSTREL_VUD_EDE_EVENT_NAME(ConnectErrorEvent)

  bool network;                    // the network or the backend's reachability failed
  std::optional<QString> message;  // an unexpected failure's text; none otherwise
};

class VpnPermissionDeniedEvent final : public VudEdeEvent {
 public:
  OSTREL_VUD_EDE_EVENT_NAME(VpnPermissionDeniedEvent)
};

class VpnConsentUnavailableEvent final : public VudEdeEvent {
 public:
  OSTREL_VUD_EDE_EVENT_NAME(VpnConsentUnavailableEvent)
};

class ReviewPromptEvent final : public VudEdeEvent {
 public:
  OSTREL_VUD_EDE_EVENT_NAME(ReviewPromptEvent)
};

class OfferPopupEvent final : public VudEdeEvent {
 public:
  explicit OfferPopupEvent(AppMessage message) : message(std::move(message)) {}
  OSTREL_VUD_EDE_EVENT_NAME(OfferPopupEvent)

  AppMessage message;
};

#undef OSTREL_VUD_EDE_EVENT_NAME

// The failure kind of an event; none for an event that is no failure.
std::optional<ConnectFailure> connectFailureOf(const VudEdeEvent& event);

}  // namespace ostrel::ui
