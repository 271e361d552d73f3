/*
 * Turns the approve and claim statuses into the names the telemetry reports, each spelled exactly
 * like its enumerator, camel case included.
 */
#include "ui/records/pairing_results.h"

namespace ostrel::ui {

// Every enumerator has its own case. The empty string after the switch is returned only for a
// value outside the enum, such as one cast from an integer.
QString toString(LinkApproveStatus status) {
  switch (status) {
    case LinkApproveStatus::approved:
      return QStringLiteral("approved");
    case LinkApproveStatus::denied:
      return QStringLiteral("denied");
    case LinkApproveStatus::expired:
      return QStringLiteral("expired");
    case LinkApproveStatus::notClaimed:
      return QStringLiteral("notClaimed");
    case LinkApproveStatus::used:
      return QStringLiteral("used");
    case LinkApproveStatus::unauthorized:
      return QStringLiteral("unauthorized");
    case LinkApproveStatus::notOwner:
      return QStringLiteral("notOwner");
    case LinkApproveStatus::rateLimited:
      return QStringLiteral("rateLimited");
    case LinkApproveStatus::unavailable:
      return QStringLiteral("unavailable");
  }
  return {};
}

// Works like the approve version; a new enumerator needs its own case here, or it reports as the
// empty string.
QString toString(LinkClaimStatus status) {
  switch (status) {
    case LinkClaimStatus::claimed:
      return QStringLiteral("claimed");
    case LinkClaimStatus::takenByOther:
      return QStringLiteral("takenByOther");
    case LinkClaimStatus::sameDevice:
      return QStringLiteral("sameDevice");
    case LinkClaimStatus::expired:
      return QStringLiteral("expired");
    case LinkClaimStatus::invalid:
      return QStringLiteral("invalid");
    case LinkClaimStatus::rateLimited:
      return QStringLiteral("rateLimited");
    case LinkClaimStatus::unavailable:
      return QStringLiteral("unavailable");
  }
  return {};
}

}  // namespace ostrel::ui
