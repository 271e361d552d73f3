// Reads a service-side retry brake's journal from a stored cursor: the
// transitions not yet taken, in order, and the cursor after them. No service
// on this platform keeps such a journal, so nothing calls this in this build.
#pragma once

#include <QList>
#include <QString>

#include "ui/engine/vpn_engine.h"

namespace ostrel::ui {

struct RetryBrakeDrain {
  QString cursor;  // "<journal id>:<last sequence taken>"
  QList<RetryBrakeTransition> transitions;  // by sequence, ascending
};

class RetryBrakeJournal {
 public:
  // The transitions of `state` after `cursor`. A cursor of another journal, or
  // one that does not parse, starts from the beginning; a state without a
  // journal leaves the cursor as it is.
  static RetryBrakeDrain drain(const RetryBrakeState& state, const QString& cursor);
};

}  // namespace ostrel::ui
