// What the device-pairing operations of the API client answer: one result
// type per operation with its status enum. Failure results carry empty
// strings, 0 and false besides their status.
#pragma once

#include <QString>
#include <optional>

#include "ui/foundation/json.h"

namespace ostrel::ui {

enum class LinkCreateStatus { created, unauthorized, noAccount, rateLimited, unavailable };

// The state of a device-link code as its approver sees it.
enum class LinkState {
  waiting,
  claimed,
  approved,
  denied,
  expired,
  unauthorized,
  notOwner,
  rateLimited,
  unavailable,
};

enum class LinkApproveStatus {
  approved,
  denied,
  expired,
  notClaimed,
  used,
  unauthorized,
  notOwner,
  rateLimited,
  unavailable,
};

enum class LinkClaimStatus { claimed, takenByOther, sameDevice, expired, invalid, rateLimited, unavailable };

enum class LinkPollStatus { pending, approved, denied, expired, unavailable };

enum class TvPairStatus { pending, approved, unauthorized, badNonce, noAccount, unknown, used, rateLimited, unavailable };

// The names the telemetry reports ("notClaimed", "takenByOther").
QString toString(LinkApproveStatus status);
QString toString(LinkClaimStatus status);

struct LinkCreateResult {
  LinkCreateStatus status = LinkCreateStatus::unavailable;
  QString code = {};
  QString url = {};        // the link that carries the code, shown as QR code
  int expiresIn = 0;  // seconds

  bool operator==(const LinkCreateResult&) const = default;
};

struct LinkStatusResult {
  LinkState state = LinkState::unavailable;
  QString deviceName = {};  // the device that claimed the code
  int expiresIn = 0;   // seconds; 0 when the answer gave none

  bool operator==(const LinkStatusResult&) const = default;
};

struct LinkApproveResult {
  LinkApproveStatus status = LinkApproveStatus::unavailable;
  QString deviceName = {};

  bool operator==(const LinkApproveResult&) const = default;
};

struct LinkPoll {
  LinkPollStatus status = LinkPollStatus::unavailable;
  std::optional<Json> payload = {};  // the sign-in payload; only with `approved`

  bool operator==(const LinkPoll&) const = default;
};

struct TvPairResult {
  TvPairStatus status = TvPairStatus::unavailable;
  QString deviceName = {};
  bool isDesktop = false;  // the waiting device is a desktop: both sides show the check code

  bool operator==(const TvPairResult&) const = default;
};

}  // namespace ostrel::ui
