// The application's lifecycle as the screens hear it: one process-wide
// reading of resumed, inactive, hidden or paused, and a notice on each change.
//
//   AppLifecycle::state().listen(this, [this](AppLifecycleState s) { ... });
//
// It follows Qt's application state (active is resumed, inactive is inactive,
// hidden is hidden, suspended is paused) and the program's windows: while
// every top-level window is hidden or minimised the reading is hidden, and
// once one shows again it is the application's state. The desktop never
// reports paused, so "paused or hidden" handlers act on hidden.
#pragma once

#include <Qt>

#include "ui/foundation/observable.h"

class QWindow;

namespace ostrel::ui {

enum class AppLifecycleState { resumed, inactive, hidden, paused };

// The reading for Qt's application state, with whether any of the program's
// windows is shown (neither hidden nor minimised).
AppLifecycleState lifecycleStateFor(Qt::ApplicationState state, bool anyWindowShown);

class AppLifecycle {
 public:
  // The one reading; it starts following the application when first asked.
  static ObservableValue<AppLifecycleState>& state();

  // Tests: reads `state` in place of Qt's application state (the windows
  // still count) until resetForTests().
  static void setForTests(Qt::ApplicationState state);
  static void resetForTests();

  // Reads the application and its windows again (after a window was shown,
  // hidden or minimised the reading follows on the next turn of the loop).
  static void refresh();
};

}  // namespace ostrel::ui
