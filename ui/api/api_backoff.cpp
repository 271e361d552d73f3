/*
 * Turns request outcomes into back-off gates. classifyApiStatus sorts a status, and record feeds
 * it to recordSuccess or recordFailure. nextDelay sizes each closed gate from a doubling cap, a
 * random draw above the floor and any Retry-After. A gate's state is its failure count and the
 * instant it blocks until; allows and remaining read only the instant. parseRetryAfterSeconds
 * turns a header into the seconds nextDelay takes, and jitterDelay is a separate draw between two
 * bounds.
 */
#include "ui/api/api_backoff.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <limits>

namespace ostrel::ui {
namespace {

using std::chrono::milliseconds;

// Saturation value for delays and Retry-After seconds that would overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A uniform integer from 0 to `upper`, both included.
std::int64_t draw(ApiRandom& random, std::int64_t upper) {
  // The distribution needs 0 ≤ upper, so a zero or negative range simply draws 0.
  if (upper <= 0) return 0;
  return std::uniform_int_distribution<std::int64_t>(0, upper)(random);
}

// The HTTP date forms: IMF-fixdate, the obsolete RFC 850 form and asctime.
const QRegularExpression& imfFixdate() {
  static const QRegularExpression re(
      QStringLiteral(R"(^[A-Za-z]{3}, (\d{2}) ([A-Za-z]{3}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
  return re;
}
const QRegularExpression& rfc850Date() {
  static const QRegularExpression re(
      QStringLiteral(R"(^[A-Za-z]{6,9}, (\d{2})-([A-Za-z]{3})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
  return re;
}
const QRegularExpression& asctimeDate() {
  static const QRegularExpression re(
      QStringLiteral(R"(^[A-Za-z]{3} ([A-Za-z]{3}) ([ \d]\d) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)"));
  return re;
}

// Month number 1–12 from a three-letter name in any letter case.
int monthNumber(const QString& name) {
  static const QStringList months = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
  return static_cast<int>(months.indexOf(name.toLower())) + 1;  // 0 when unknown
}

// Milliseconds since the epoch of an HTTP date, or none.
std::optional<std::int64_t> parseHttpDate(const QString& text, WallClock::time_point now) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (auto m = imfFixdate().match(text); m.hasMatch()) {
    day = m.captured(1).toInt();
    month = monthNumber(m.captured(2));
    year = m.captured(3).toInt();
    hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
  } else if (m = rfc850Date().match(text); m.hasMatch()) {
    day = m.captured(1).toInt();
    month = monthNumber(m.captured(2));
    // A two-digit year more than 50 years ahead means the latest past year
    // with the same last two digits.
    const int thisYear = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count(), Qt::UTC).date().year();
    // Keeps the current century, then steps back one if the year is too far ahead. In 2026, "26"
    // gives 2026, while "80" gives 2080, which is more than 50 years ahead, so 1980.
    year = thisYear / 100 * 100 + m.captured(3).toInt();
    if (year > thisYear + 50) year -= 100;
    hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
  } else if (m = asctimeDate().match(text); m.hasMatch()) {
    month = monthNumber(m.captured(1));
    day = m.captured(2).trimmed().toInt();
    hour = m.captured(3).toInt(), minute = m.captured(4).toInt(), second = m.captured(5).toInt();
    year = m.captured(6).toInt();
  } else {
    return std::nullopt;
  }
  const QDate date(year, month, day);
  const QTime time(hour, minute, std::min(second, 59));  // a leap second counts as :59
  // Impossible days such as 31 February fail isValid and give none.
  if (month == 0 || !date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

}  // namespace

// 408, 425 and 429 lie in the 4xx range, so they must be tested before the general 4xx permanent
// case.
ApiAttemptOutcome classifyApiStatus(int status) {
  if (status < 0) return ApiAttemptOutcome::retryable;
  if (status >= 200 && status <= 399) return ApiAttemptOutcome::success;
  if (status == 408 || status == 425 || status == 429 || status >= 500) return ApiAttemptOutcome::retryable;
  if (status >= 400) return ApiAttemptOutcome::permanent;
  return ApiAttemptOutcome::retryable;  // 0–199: no usable answer
}

// messages and flags back off from 30 s up to 10 min and honour up to an hour of Retry-After. The
// three polled endpoints fall through to 2 s up to 30 s and honour at most a minute.
ApiBackoffConfig gatedEndpointConfig(ApiGatedEndpoint endpoint) {
  using std::chrono::seconds;
  switch (endpoint) {
    case ApiGatedEndpoint::messages:
    case ApiGatedEndpoint::flags:
      return {seconds(30), seconds(600), seconds(3600), seconds(1), 25};
    case ApiGatedEndpoint::authPoll:
    case ApiGatedEndpoint::linkStatus:
    case ApiGatedEndpoint::provisionPoll:
      break;
  }
  return {seconds(2), seconds(30), seconds(60), seconds(1), 25};
}

ApiBackoff::ApiBackoff(ApiBackoffConfig backoffConfig, TimeSource& time, ApiRandom random)
    : _backoffConfig(backoffConfig), _time(time), _random(std::move(random)) {}

ApiAttemptOutcome ApiBackoff::record(WallClock::time_point now, int status, std::int64_t retryAfterSeconds) {
  const ApiAttemptOutcome outcome = classifyApiStatus(status);
  if (outcome == ApiAttemptOutcome::retryable) {
    recordFailure(now, retryAfterSeconds);
  } else {
    recordSuccess();  // a permanent error opens the gate as a success does
  }
  return outcome;
}

ApiAttemptOutcome ApiBackoff::record(int status, std::int64_t retryAfterSeconds) {
  return record(_time.now(), status, retryAfterSeconds);
}

void ApiBackoff::recordSuccess() {
  _attempts = 0;
  _blockedUntil.reset();
}

milliseconds ApiBackoff::recordFailure(WallClock::time_point now, std::int64_t retryAfterSeconds) {
  const milliseconds delay = nextDelay(retryAfterSeconds);
  _blockedUntil = now + delay;
  return delay;
}

milliseconds ApiBackoff::recordFailure(std::int64_t retryAfterSeconds) {
  return recordFailure(_time.now(), retryAfterSeconds);
}

milliseconds ApiBackoff::nextDelay(std::int64_t retryAfterSeconds) {
  // Shifts stop at 30, and the count itself saturates at INT_MAX instead of wrapping.
  const int n = std::min(_attempts, 30);
  if (_attempts < std::numeric_limits<int>::max()) ++_attempts;

  // #1 The exponential cap, saturating instead of overflowing.
  const std::int64_t max = std::max<std::int64_t>(_backoffConfig.maxDelay.count(), 1);
  const std::int64_t base = _backoffConfig.baseDelay.count();
  // Compares base with max >> n instead of shifting first, so an overflowing base << n is never
  // computed. For authPoll (base 2000, max 30000), n 3 gives 3750 ≥ 2000, so the cap is 16000; n 4
  // gives 1875 < 2000, so the cap is 30000.
  const std::int64_t cap = base > (max >> n) ? max : std::min(max, base << n);

  // #2 A uniform delay between the floor and the cap.
  const std::int64_t floor = std::min<std::int64_t>(_backoffConfig.minDelay.count(), cap);
  std::int64_t delay = floor + draw(_random, cap - floor);

  // #3 A Retry-After, cut to the longest honoured, raises it with its own jitter.
  const std::int64_t honouredLimit = _backoffConfig.maxRetryAfter.count();
  const std::int64_t asked = std::max<std::int64_t>(retryAfterSeconds, 0);
  // Converts seconds to milliseconds without overflow: any ask above limit/1000 is the limit
  // itself. For authPoll (60000), 120 s gives 60000 and 10 s gives 10000.
  const std::int64_t honoured = asked > honouredLimit / 1000 ? honouredLimit : std::min(asked * 1000, honouredLimit);
  if (honoured > 0) {
    // Takes jitterPercent of honoured in two parts, so honoured × percent cannot overflow: 10000
    // gives 100×25 + 0 = 2500. The draw spans at least 1000 ms, so a 1 s Retry-After may wait up
    // to 2 s.
    const std::int64_t spread = honoured / 100 * _backoffConfig.jitterPercent +
                                honoured % 100 * _backoffConfig.jitterPercent / 100;
    const std::int64_t extra = draw(_random, std::max<std::int64_t>(1000, spread));
    // The Retry-After only raises the exponential delay, never lowers it; the sum saturates at
    // kMax.
    delay = std::max(delay, honoured > kMax - extra ? kMax : honoured + extra);
  }
  return milliseconds(delay);
}

bool ApiBackoff::allows(WallClock::time_point now) const { return !_blockedUntil || now >= *_blockedUntil; }

milliseconds ApiBackoff::remaining(WallClock::time_point now) const {
  if (!_blockedUntil || now >= *_blockedUntil) return milliseconds(0);
  // Rounds up so that a fraction of a millisecond still counts as 1 ms rather than an open gate.
  return std::chrono::ceil<milliseconds>(*_blockedUntil - now);
}

std::int64_t parseRetryAfterSeconds(const std::optional<QString>& header, WallClock::time_point now) {
  if (!header) return 0;
  const QString text = header->trimmed();
  if (text.isEmpty()) return 0;
  static const QRegularExpression integer(QStringLiteral(R"(^[+-]?\d+$)"));
  if (integer.match(text).hasMatch()) {
    bool ok = false;
    const qlonglong seconds = text.toLongLong(&ok);
    // The pattern already matched, so toLongLong fails only on overflow; a negative overflow means
    // no wait.
    if (!ok) return text.startsWith('-') ? 0 : kMax;  // past the range: as long as can be
    return std::max<qlonglong>(seconds, 0);
  }
  const std::optional<std::int64_t> dateMs = parseHttpDate(text, now);
  if (!dateMs) return 0;
  const std::int64_t nowMs = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
  // A date 90.9 s ahead gives 90, and a past date gives 0.
  return std::max<std::int64_t>((*dateMs - nowMs) / 1000, 0);  // division truncates toward zero
}

milliseconds jitterDelay(milliseconds upper, ApiRandom& random, milliseconds minDelay) {
  const std::int64_t lower = minDelay.count();
  // A draw is made only when the range is non-empty; otherwise the lower bound is used, clamped at
  // 0.
  if (lower < upper.count()) return milliseconds(lower + draw(random, upper.count() - lower));
  return milliseconds(std::max<std::int64_t>(lower, 0));
}

}  // namespace ostrel::ui
