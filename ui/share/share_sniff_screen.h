// Takes shared content once the application's navigator exists.
#pragma once

#include "ui/foundation/navigator_interfaces.h"

namespace ostrel::ui {

class ShareSniffPresenter {
 public:
  // How many frames a pending check waits for the navigator.
  static constexpr int kMaxAttempts = 300;

  // Listens to the pending content and checks it once; later calls do nothing.
  static void start();

  // The navigator and frames to wait for; the application root installs them
  // (null: none yet, and a pending check stops at once).
  static void attach(NavigatorPresence* navigator, FrameScheduler* frames);

  // Takes the pending content when the navigator exists; otherwise checks
  // again after the next frame, up to kMaxAttempts times.
  static void _onPending(int attempt = 0);

  // Stops listening and forgets start and attachments (tests).
  static void _reset();
};

}  // namespace ostrel::ui
