/*
 * Decides when a store review may be requested and makes the request. completeSession counts a
 * connected period as good only when no issue was noted since it began, then checks counts,
 * durations and recent issues or prompts read back from the preferences; noteIssue writes the time
 * those checks compare against. requestAutomatic, when switched on, asks the store, logs its
 * answer, and records count, time and version before asking it to show the review.
 */
#include "ui/messages/review_prompt.h"

#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"
#include "ui/settings/app_config.h"
#include "ui/telemetry/analytics.h"

namespace ostrel::ui {
namespace {

namespace keys = prefkeys;

// Windows are in milliseconds to match TimeSource::nowMs; durations are in seconds, as
// completeSession receives them.
constexpr qint64 kRecentIssueMs = 24LL * 3600 * 1000;
constexpr qint64 kRecentPromptMs = 120LL * 24 * 3600 * 1000;
constexpr qint64 kMinSessionSeconds = 180;
constexpr qint64 kMinGoodSessions = 2;
constexpr qint64 kMinProtectedSeconds = 900;
// Compared with <=, so one earlier prompt still allows another while two block it.
constexpr qint64 kMaxPromptCount = 1;

// An absent value reads as 0, which recent treats as no event.
qint64 readInt(const Preferences& p, const keys::IntKey& key) { return keys::read(p, key).value_or(0); }

// Within `window` before now; a time after now counts as recent, 0 as none.
bool recent(qint64 atMs, qint64 nowMs, qint64 window) { return atMs > 0 && (atMs > nowMs || nowMs - atMs < window); }

}  // namespace

ReviewPrompt::ReviewPrompt(TimeSource& time, VersionLabel versionLabel, StoreReview& review)
    : _time(time), _versionLabel(std::move(versionLabel)), _review(review) {}

ReviewPrompt& ReviewPrompt::shared() {
  static ReviewPrompt prompt;
  return prompt;
}

ReviewPrompt::VersionLabel ReviewPrompt::defaultVersionLabel() {
  return [] { return AppConfig::versionLabel(); };
}

QCoro::Task<void> ReviewPrompt::noteIssue() {
  auto open = Preferences::instance();
  std::shared_ptr<Preferences> p = co_await open;
  auto write = p->setInt(keys::name(keys::kReviewLastIssueAt), _time.nowMs());
  co_await write;
}

QCoro::Task<bool> ReviewPrompt::completeSession(qint64 seconds, WallClock::time_point connectedAt) {
  if (seconds < 1) co_return false;
  auto open = Preferences::instance();
  std::shared_ptr<Preferences> p = co_await open;
  const qint64 startMs = std::chrono::duration_cast<std::chrono::milliseconds>(connectedAt.time_since_epoch()).count();

  // #1 Count the period when no issue was noted during it.
  const qint64 issueAt = readInt(*p, keys::kReviewLastIssueAt);
  // An issue noted at or after the start of the period marks it; 0, for none, does so for no
  // positive start.
  const bool hadIssue = issueAt >= startMs;
  if (!hadIssue) {
    auto sessions = p->setInt(keys::name(keys::kReviewGoodSessions), readInt(*p, keys::kReviewGoodSessions) + 1);
    co_await sessions;
    auto protectedSec =
        p->setInt(keys::name(keys::kReviewProtectedSec), readInt(*p, keys::kReviewProtectedSec) + seconds);
    co_await protectedSec;
  }

  // #2 Whether a review fits now.
  const qint64 nowMs = _time.nowMs();
  // Read after the writes above, so the totals include this period: after periods of 400, 300 and
  // 200 s they reach 3 sessions and 900 s, which pass the thresholds.
  const qint64 goodSessions = readInt(*p, keys::kReviewGoodSessions);
  const qint64 protectedSeconds = readInt(*p, keys::kReviewProtectedSec);
  const QString version = _versionLabel();
  // An empty version label skips the same-version rule; otherwise the last prompted version must
  // differ.
  const bool eligible = !hadIssue && !recent(readInt(*p, keys::kReviewLastIssueAt), nowMs, kRecentIssueMs) &&
                        seconds >= kMinSessionSeconds && goodSessions >= kMinGoodSessions &&
                        protectedSeconds >= kMinProtectedSeconds &&
                        readInt(*p, keys::kReviewPromptCount) <= kMaxPromptCount &&
                        !recent(readInt(*p, keys::kReviewLastPromptAt), nowMs, kRecentPromptMs) &&
                        (version.isEmpty() || keys::read(*p, keys::kReviewLastPromptVersion).value_or(QString()) != version);
  if (eligible) {
    auto log = Analytics::reviewPromptEligible(static_cast<int>(goodSessions), protectedSeconds / 60, seconds);
    co_await log;
  }
  co_return eligible;
}

QCoro::Task<void> ReviewPrompt::requestAutomatic() {
  if (!_automaticRequest) co_return;
  // #1 A store that cannot be asked ends the request silently.
  bool available = false;
  try {
    auto ask = _review.isAvailable();
    available = co_await ask;
  } catch (...) {
    co_return;
  }
  // A co_await may not appear inside a catch handler, so the failure is flagged here and logged
  // after the try.
  bool failed = false;
  try {
    auto logged = Analytics::reviewPromptRequested(available);
    co_await logged;
    if (!available) co_return;
    // #2 Counted before the store shows it, each write awaited in order.
    auto open = Preferences::instance();
    std::shared_ptr<Preferences> p = co_await open;
    // The count, time and version are written before requestReview, so a failed write skips the
    // review and a failed show still leaves the count.
    auto count = p->setInt(keys::name(keys::kReviewPromptCount), readInt(*p, keys::kReviewPromptCount) + 1);
    co_await count;
    auto at = p->setInt(keys::name(keys::kReviewLastPromptAt), _time.nowMs());
    co_await at;
    auto version = p->setString(keys::name(keys::kReviewLastPromptVersion), _versionLabel());
    co_await version;
    auto show = _review.requestReview();
    co_await show;
  } catch (...) {
    failed = true;
  }
  if (failed) {
    auto logged = Analytics::reviewPromptFailed();
    co_await logged;
  }
}

}  // namespace ostrel::ui
