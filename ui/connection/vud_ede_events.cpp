/*
 * Gives each phase its log name, checks phase moves against a fixed table and sorts events into
 * failure kinds by their dynamic type.
 */
#include "ui/connection/vud_ede_events.h"

namespace ostrel::ui {

QString phaseName(VudEdePhase phase) {
  switch (phase) {
    case VudEdePhase::disconnected: return QStringLiteral("disconnected");
    case VudEdePhase::connecting: return QStringLiteral("connecting");
    case VudEdePhase::connected: return QStringLiteral("connected");
    case VudEdePhase::disconnecting: return QStringLiteral("disconnecting");
    case VudEdePhase::blocked: return QStringLiteral("blocked");
  }
  // Reached only for a value outside the named cases, which then reads as disconnected.
  return QStringLiteral("disconnected");
}

bool isPhaseTransition(VudEdePhase from, VudEdePhase to) {
  using P = VudEdePhase;
  // Staying put and falling back to disconnected pass before the table is consulted, so
  // disconnecting, whose case allows nothing, can still stay or fall back.
  if (from == to || to == P::disconnected) return true;
  switch (from) {
    case P::disconnected: return to == P::connecting || to == P::connected || to == P::blocked;
    case P::connecting: return to == P::connected || to == P::disconnecting;
    case P::connected: return to == P::connecting || to == P::disconnecting || to == P::blocked;
    case P::disconnecting: return false;
    case P::blocked: return to == P::disconnecting || to == P::connected;
  }
  return false;
}

std::optional<ConnectFailure> connectFailureOf(const VudEdeEvent& event) {
  if (const auto* error = dynamic_cast<const ConnectErrorEvent*>(&event)) {
    // The network flag splits connect errors into network and other; any event type not tested
    // here gives none.
    return error->network ? ConnectFailure::network : ConnectFailure::other;
  }
  if (dynamic_cast<const VpnPermissionDeniedEvent*>(&event)) return ConnectFailure::permission;
  if (dynamic_cast<const VpnConsentUnavailableEvent*>(&event)) return ConnectFailure::consent;
  return std::nullopt;
}

}  // namespace ostrel::ui
