// Reports earlier exits of the tunnel's process that the platform recorded.
// This platform records none, so the supported check answers false.
#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/pending_result.h"

namespace ostrel::ui {

class ProcessExitReporter {
 public:
  static ProcessExitReporter& instance();

  // The number of exits reported; never fails.
  static QCoro::Task<int> reportPending();

  // Joins the run in progress, or starts one.
  QCoro::Task<int> run();

  // Acknowledges the exits up to a time ("ackProcessExits" on "ostrel/vpn").
  std::function<QCoro::Task<void>(qint64 untilMs)> acknowledge;
  // Whether the platform records process exits; false here.
  std::function<QCoro::Task<bool>()> supported;

 private:
  ProcessExitReporter();
  QCoro::Task<int> _run();

  std::optional<PendingResult<int>> _inProgress;
};

}  // namespace ostrel::ui
