/*
 * Turns the controller's state into the home screen's status line and title colour, formats the
 * two live figures, and sizes the expanded scene and its collapse. petHomeStatus tests its
 * conditions in a fixed order and returns at the first that holds, so earlier rows shadow later
 * ones. petHomeTitleColor then takes the chosen kind back together with the phase.
 */
#include "ui/pet/pet_home_status.h"

#include <algorithm>

#include "ui/l10n/app_localizations.h"

namespace ostrel::ui {

namespace {

// The catalogue's name for a country it cannot name, as it reads inside a
// sentence ("… routed through another country"): the standalone placeholder
// "Detecting server location…" would break the sentence.
QString unknownPlaceInSentence(const AppLocalizations& t) {
  QString place = t.countryOther();
  // Only the first character is lowered, and only when there is one, so an empty name stays empty.
  if (!place.isEmpty()) place[0] = place[0].toLower();
  return place;
}

}  // namespace

PetHomeStatus petHomeStatus(const PetHomeStatusInputs& in, const AppLocalizations& t) {
  using K = PetHomeStatusKind;
  const bool connected = in.phase == VudEdePhase::connected;
  // Switching is tested before any phase, so it wins even over blocked.
  if (in.switching) return {K::switching, t.petSwitchingServer(), t.petSwitchingServerSub(), std::nullopt};
  if (in.phase == VudEdePhase::blocked) return {K::blocked, t.winTrafficBlocked(), t.winTrafficBlockedHelp(), std::nullopt};
  if (in.phase == VudEdePhase::connecting) return {K::connecting, t.petConnecting(), t.petConnectingSub(), std::nullopt};
  // The brake and the saved route count only while connected; in every other phase they are
  // ignored.
  if (connected && in.retryBrakeActive) return {K::braked, t.petRetryBrakeTitle(), t.petRetryBrakeBody(), std::nullopt};
  if (connected && in.usingSavedRoute) return {K::on, t.statusProtected(), t.petUsingSavedRoute(), std::nullopt};
  if (connected) {
    return {K::on, t.statusProtected(), t.petViaPrefix(), in.exitLabel.isEmpty() ? unknownPlaceInSentence(t) : in.exitLabel};
  }
  if (in.phase == VudEdePhase::disconnecting) {
    return {K::disconnecting, t.petDisconnecting(), t.petDisconnectingSub(), std::nullopt};
  }
  // Reached only when no earlier row matched, so serviceUnavailable has no effect while
  // connecting, connected, blocked or disconnecting.
  if (in.serviceUnavailable) return {K::off, t.bannerUnsafeTitle(), t.winServiceUnavailableBody(), std::nullopt};
  return {K::off, t.bannerUnsafeTitle(), t.petExposedPrefix(), in.detectedLabel.isEmpty() ? t.detecting() : in.detectedLabel};
}

QRgb petHomeTitleColor(PetHomeStatusKind kind, VudEdePhase phase) {
  constexpr QRgb amber = 0xFF8A6D3B, green = 0xFF0E8F73, red = 0xFFD95D43;
  // A braked status is still in the connected phase, so the kind must be tested first or it would
  // turn green.
  if (kind == PetHomeStatusKind::braked) return amber;
  if (phase == VudEdePhase::connected) return green;
  if (phase == VudEdePhase::connecting || phase == VudEdePhase::disconnecting) return amber;
  return red;
}

QString petHomeRateText(double bytesPerSecond) {
  return QString::number(bytesPerSecond * 8 / 1'000'000, 'f', 1);
}

QString petHomeSessionText(std::chrono::milliseconds session) {
  // duration_cast truncates, so 7 min 5.999 s reads 07:05; a negative duration reads 00:00.
  const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(session).count());
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QChar('0')).arg(seconds % 60, 2, 10, QChar('0'));
}

double PetHomeLayout::sceneHeightFor(QSizeF size, QMarginsF insets) {
  const double w = size.width(), h = size.height();
  const double available = std::max(0.0, h - insets.top());
  // Example: 420 × 720 with no inset takes 0.42 × 720 = 302.4, below the natural 420 / 375 × 400 =
  // 448.
  const double share = h < w ? 0.48 : 0.42;
  const double natural = w / 375 * 400;
  return std::clamp(std::min(natural, available * share), 188.0, 360.0);
}

double PetHomeLayout::collapseFor(double headerHeight, double expandedHeight, double topInset) {
  const double range = expandedHeight - kCollapsedHeader;
  // An expanded height at or below the collapsed one leaves nothing to collapse and would divide
  // by zero or less, so it counts as fully collapsed.
  if (range <= 0) return 1;
  return std::clamp(1 - (headerHeight - kCollapsedHeader - topInset) / range, 0.0, 1.0);
}

}  // namespace ostrel::ui
