// Client-side back-off: exponential delays with jitter that honour the
// backend's Retry-After. The API client's gates use it so that a struggling or
// rate-limiting backend is not hammered by polls; the connection control builds
// instances of its own with its own configurations. All delays are 64-bit
// milliseconds (30 s × 2^30 does not fit in 32 bits).
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

#include "ui/foundation/crypto.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

// A plain generator for jitter; no cryptographic strength is needed, and tests
// seed it to make draws repeatable.
using ApiRandom = std::mt19937_64;

struct ApiBackoffConfig {
  std::chrono::milliseconds baseDelay;      // cap after the first failure; doubles per further failure
  std::chrono::milliseconds maxDelay;       // highest cap (a zero counts as 1 ms)
  std::chrono::milliseconds maxRetryAfter;  // longest Retry-After honoured
  std::chrono::milliseconds minDelay;       // lower end of the random delay
  int jitterPercent = 25;                   // extra random wait after a Retry-After, percent of it
};

enum class ApiAttemptOutcome { success, retryable, permanent };

// How a request's status feeds a gate: -1 (no answer), 0–199, 408, 425, 429 and
// 5xx are retryable; 2xx and 3xx success; other 4xx permanent.
ApiAttemptOutcome classifyApiStatus(int status);

class ApiBackoff {
 public:
  // `time` is read by the overloads without a `now` and must outlive this
  // object; `random` is seeded by the platform unless a test seeds its own.
  explicit ApiBackoff(ApiBackoffConfig backoffConfig, TimeSource& time = TimeSource::system(),
                      ApiRandom random = seededGenerator());

  // Classifies `status` (-1 when there was no answer), records it and answers
  // the outcome: retryable closes the gate, success and permanent open it.
  ApiAttemptOutcome record(WallClock::time_point now, int status, std::int64_t retryAfterSeconds);
  ApiAttemptOutcome record(int status, std::int64_t retryAfterSeconds);

  // Opens the gate: no failures counted, nothing blocked.
  void recordSuccess();

  // Closes the gate for the next delay and answers that delay.
  std::chrono::milliseconds recordFailure(WallClock::time_point now, std::int64_t retryAfterSeconds = 0);
  std::chrono::milliseconds recordFailure(std::int64_t retryAfterSeconds = 0);

  // Counts one failure and answers the delay it earns.
  std::chrono::milliseconds nextDelay(std::int64_t retryAfterSeconds);

  bool allows(WallClock::time_point now) const;
  bool allows() const { return allows(_time.now()); }

  // How long the gate still holds at `now`; zero when open.
  std::chrono::milliseconds remaining(WallClock::time_point now) const;
  std::chrono::milliseconds remaining() const { return remaining(_time.now()); }

  const ApiBackoffConfig& backoffConfig() const { return _backoffConfig; }
  int attempts() const { return _attempts; }
  std::optional<WallClock::time_point> blockedUntil() const { return _blockedUntil; }

 private:
  ApiBackoffConfig _backoffConfig;
  TimeSource& _time;
  ApiRandom _random;
  int _attempts = 0;
  std::optional<WallClock::time_point> _blockedUntil;
};

// The client-side gates of the polled endpoints; each carries its configuration.
enum class ApiGatedEndpoint {
  authPoll,       // the sign-in, TV-login and link polls
  linkStatus,     // the link status
  provisionPoll,  // the provisioning poll
  messages,       // the messages read
  flags,          // the feature-flags read
};
inline constexpr ApiGatedEndpoint kApiGatedEndpoints[] = {
    ApiGatedEndpoint::authPoll, ApiGatedEndpoint::linkStatus, ApiGatedEndpoint::provisionPoll,
    ApiGatedEndpoint::messages, ApiGatedEndpoint::flags};

ApiBackoffConfig gatedEndpointConfig(ApiGatedEndpoint endpoint);

// Whole seconds a "retry-after" header asks for, at least 0: a decimal integer,
// or an HTTP date (IMF-fixdate, RFC 850 or asctime form) measured from `now`
// and truncated toward zero. Anything else, none or blank gives 0.
std::int64_t parseRetryAfterSeconds(const std::optional<QString>& header, WallClock::time_point now);

// A uniform whole-millisecond delay from `minDelay` to `upper`, both included;
// `minDelay` (never below zero) when it is not below `upper`.
std::chrono::milliseconds jitterDelay(std::chrono::milliseconds upper, ApiRandom& random,
                                      std::chrono::milliseconds minDelay = std::chrono::milliseconds(0));

}  // namespace ostrel::ui
