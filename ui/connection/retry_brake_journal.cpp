/*
 * Takes the transitions of a RetryBrakeState whose sequence is above a "<id>:<n>" cursor, sorts
 * them by sequence and builds the cursor that follows them.
 */
#include "ui/connection/retry_brake_journal.h"

#include <algorithm>

namespace ostrel::ui {

RetryBrakeDrain RetryBrakeJournal::drain(const RetryBrakeState& state, const QString& cursor) {
  if (state.journalId.isEmpty()) return {cursor, {}};

  // "<id>:<n>", split at the last colon: the id may hold colons of its own.
  const qsizetype colon = cursor.lastIndexOf(':');
  // A colon at index 0 yields an empty id, which never equals the non-empty journalId, so ":7"
  // restarts at 0.
  const QString journal = colon > 0 ? cursor.left(colon) : QString();
  bool parsed = false;
  // Without a colon `parsed` stays false, and start is reset to 0 below.
  qint64 start = colon >= 0 ? cursor.mid(colon + 1).toLongLong(&parsed) : 0;
  if (!parsed || journal != state.journalId) start = 0;

  QList<RetryBrakeTransition> taken;
  for (const RetryBrakeTransition& transition : state.transitions) {
    if (transition.sequence > start) taken.append(transition);
  }
  std::stable_sort(taken.begin(), taken.end(),
                   [](const RetryBrakeTransition& a, const RetryBrakeTransition& b) { return a.sequence < b.sequence; });

  // Example: "J:7" over sequences 5, 9, 8 takes 8 and 9 and answers "J:9"; taking nothing keeps
  // the start, so "K:7" on an empty journal J gives "J:0".
  const qint64 last = taken.isEmpty() ? start : std::max(start, taken.last().sequence);
  return {state.journalId + ':' + QString::number(last), taken};
}

}  // namespace ostrel::ui
