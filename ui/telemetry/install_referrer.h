// The install referrer, captured at most once per process. This platform has
// none to offer.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"

namespace ostrel::ui {

// What is known of where the installation came from.
struct InstallReferrerOutcome {
  struct Detail {
    QString source;
  };
  std::optional<Detail> detail;

  // "found", and "src" when there is a detail.
  Json analyticsProperties() const;
};

class InstallReferrerCapture {
 public:
  // The first call starts the capture (a failure counts as none); every call
  // answers that one capture's result.
  static QCoro::Task<std::optional<InstallReferrerOutcome>> captureOnce();

  // The platform's capture; none here. Tests replace it.
  static inline std::function<QCoro::Task<std::optional<InstallReferrerOutcome>>()> _capture =
      []() -> QCoro::Task<std::optional<InstallReferrerOutcome>> { co_return std::nullopt; };
  // Forgets the capture (tests).
  static void _reset();
};

}  // namespace ostrel::ui
