// The results of the sign-in requests that are more than a payload.
#pragma once

#include <optional>

#include "ui/foundation/json.h"

namespace ostrel::ui {

enum class TvLoginPollStatus { pending, approved, expired, unavailable };

// One answer of the TV-style sign-in poll; `payload` only with `approved`.
class TvLoginPoll {
 public:
  static const TvLoginPoll pending;
  static const TvLoginPoll expired;
  static const TvLoginPoll unavailable;
  static TvLoginPoll approved(Json payload) { return TvLoginPoll(TvLoginPollStatus::approved, std::move(payload)); }

  TvLoginPollStatus status() const { return _status; }
  const std::optional<Json>& payload() const { return _payload; }
  bool operator==(const TvLoginPoll&) const = default;

 private:
  explicit TvLoginPoll(TvLoginPollStatus status, std::optional<Json> payload = std::nullopt)
      : _status(status), _payload(std::move(payload)) {}

  TvLoginPollStatus _status;
  std::optional<Json> _payload;
};

inline const TvLoginPoll TvLoginPoll::pending{TvLoginPollStatus::pending};
inline const TvLoginPoll TvLoginPoll::expired{TvLoginPollStatus::expired};
inline const TvLoginPoll TvLoginPoll::unavailable{TvLoginPollStatus::unavailable};

struct EmailPrefsResult {
  bool ok = false;
};

}  // namespace ostrel::ui
