// The install-attribution service: wired in, never started on this platform.
#pragma once

#include <qcoro/qcorotask.h>

namespace ostrel::ui {

class TenjinService {
 public:
  // Starts attribution at launch when the user has answered the consent.
  static QCoro::Task<void> initAtLaunch();
  // Starts the service once, when the platform enables it.
  static QCoro::Task<void> init();
  static bool started();
};

}  // namespace ostrel::ui
