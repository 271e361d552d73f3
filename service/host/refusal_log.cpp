/*
 * Keeps one run per refused user in a map guarded by one mutex. Refused writes a run's first
 * refusal whole and counts its repeats. EndPeriod closes a period by writing its count, or ends
 * the run when nothing was counted. Flush should be called again at the time it returns, and
 * FlushAll writes whatever is still counted.
 */
#include "service/host/refusal_log.h"

#include <algorithm>

namespace ostrel::host {

RefusalLog::RefusalLog(logging::Log* log, std::chrono::milliseconds period, const Clock& clock)
    : log_(log), period_(std::max(period, std::chrono::milliseconds(1))), clock_(clock) {}

void RefusalLog::Write(const std::string& line) {
  if (log_) log_->Print(line);
}

void RefusalLog::WriteCount(Run& run, SteadyTime now) {
  if (run.more == 0) return;
  // Rounded up and at least 1: 999 refusals over 9.2 s read "999 more in 10 s".
  const auto seconds = std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(now - run.countSince).count());
  Write(fmt::format("pipe: rejected client ({}{}), {} more in {} s", run.reason, run.others ? " and others" : "",
                    run.more, seconds));
  run.lines++;
  run.more = 0;
  run.others = false;
  run.countSince = now;
}

bool RefusalLog::EndPeriod(Run& run, SteadyTime now) {
  if (now < run.periodEnd) return true;
  if (run.more == 0) return false;
  // The count line is added to lines, and lines then restarts at 0, so that line does not use the
  // new period's room.
  WriteCount(run, now);
  // Refused all along: the next period counts on without a whole line.
  run.period = std::min(2 * run.period, kLongestPeriod * period_);
  run.periodEnd = now + run.period;
  run.lines = 0;
  return true;
}

void RefusalLog::Refused(uid_t uid, const std::string& reason) {
  std::lock_guard lock(mu_);
  const SteadyTime now = clock_.Now();
  auto it = runs_.find(uid);
  // A period that ended with nothing counted drops the run, so this refusal is written whole.
  if (it != runs_.end() && !EndPeriod(it->second, now)) {
    runs_.erase(it);
    it = runs_.end();
  }
  if (it == runs_.end()) {
    Write(fmt::format("pipe: rejected client ({})", reason));
    runs_.emplace(uid, Run{reason, false, 0, now, now + period_, period_, 1});
    return;
  }
  Run& run = it->second;
  if (reason == run.reason) {
    run.more++;
    return;
  }
  // Another reason: the count so far, then the new one whole, while the
  // period's lines last.
  if (run.lines + 2 > kMostLines) {
    run.more++;
    run.others = true;
    return;
  }
  // This writes nothing when nothing has been counted yet.
  WriteCount(run, now);
  Write(fmt::format("pipe: rejected client ({})", reason));
  run.reason = reason;
  run.lines++;
  run.countSince = now;
}

std::optional<SteadyTime> RefusalLog::Flush() {
  std::lock_guard lock(mu_);
  const SteadyTime now = clock_.Now();
  std::optional<SteadyTime> next;
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (!EndPeriod(it->second, now)) {
      it = runs_.erase(it);
      continue;
    }
    // A period with nothing counted ends without a line: no need to wake for it.
    if (it->second.more > 0) next = next ? std::min(*next, it->second.periodEnd) : it->second.periodEnd;
    ++it;
  }
  return next;
}

void RefusalLog::FlushAll() {
  std::lock_guard lock(mu_);
  const SteadyTime now = clock_.Now();
  for (auto& [uid, run] : runs_) WriteCount(run, now);
  runs_.clear();
}

}  // namespace ostrel::host
