// What a link that opens the application asks for: return to the main
// screen, import a connection link, redeem a recovery code, approve a TV or
// desktop sign-in, or claim a device-link code.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "ui/foundation/time_source.h"
#include "ui/records/recovery_types.h"

namespace ostrel::ui {

enum class DlScreen { connect, config, recovery, tvApprove, linkClaim };

// "connect", "config", "recovery", "tvApprove" or "linkClaim".
QString toString(DlScreen screen);

// Only the field of the payload's screen is present.
struct DeepLinkPayload {
  DlScreen screen = DlScreen::connect;
  std::optional<QString> configLink = std::nullopt;       // config: a "vless://" link
  std::optional<RecoveryPayload> recovery = std::nullopt;  // recovery
  std::optional<QString> tvNonce = std::nullopt;          // tvApprove
  std::optional<QString> linkCode = std::nullopt;         // linkClaim

  bool operator==(const DeepLinkPayload&) const = default;

  // The payload of `uri`, or none when it is no link of the application or
  // fails its checks. A pairing link is read first; a link that names
  // recovery (or "config" with a recovery key) is a recovery link or nothing.
  static std::optional<DeepLinkPayload> fromUri(const QUrl& uri, const TimeSource& time = TimeSource::system());
};

}  // namespace ostrel::ui
