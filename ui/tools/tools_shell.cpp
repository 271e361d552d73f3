/*
 * Wraps one child widget with no margins. When engaged, it also listens to the tool feature flags
 * and the application lifecycle. A resumed notice refreshes the flags at once and starts a
 * repeating timer, and any other notice except inactive stops that timer. Each flags change counts
 * a rebuild and drops a selected tool the flags no longer allow.
 */
#include "ui/tools/tools_shell.h"

#include <QVBoxLayout>

#include "ui/foundation/time_source.h"

namespace ostrel::ui {

IosToolsShell::IosToolsShell(QWidget* child, IosToolsShellOptions options, QWidget* parent)
    : QWidget(parent), _child(child), _engaged(options.engaged),
      _time(options.time ? *options.time : TimeSource::system()) {
  setObjectName(QStringLiteral("tools-shell"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
  // Returning here leaves _state._flags null and connects no listener, so nothing the shell owns
  // ever fetches.
  if (!_engaged) return;  // this platform: the child alone, nothing followed

  _state._flags = options.flags ? options.flags : &ToolFeatureFlags::instance();
  connect(_state._flags, &Observable::changed, this, [this] { _changed(); });
  ObservableValue<AppLifecycleState>& lifecycle = options.lifecycle ? *options.lifecycle : AppLifecycle::state();
  lifecycle.listen(this, [this](AppLifecycleState state) { _onLifecycle(state); });
}

IosToolsShell::~IosToolsShell() { cancelTimer(); }

bool IosToolsShell::refreshTimerActive() const { return _state.timer && _state.timer->isActive(); }

void IosToolsShell::cancelTimer() {
  if (_state.timer) _state.timer->stop();
  _state.timer.reset();
}

void IosToolsShell::_onLifecycle(AppLifecycleState state) {
  // Inactive is a passing state, so it leaves the foreground flag and the running timer untouched.
  if (!_engaged || state == AppLifecycleState::inactive) return;
  _state.foreground = state == AppLifecycleState::resumed;
  // Every other notice stops the old timer first, so hidden and paused leave none running.
  cancelTimer();
  if (_state.foreground) _resume();
}

void IosToolsShell::_resume() {
  (void)_state._flags->refresh();
  // Stopping any earlier timer before making a new one keeps repeated resumes from stacking
  // refresh timers.
  cancelTimer();
  _state.timer = _time.createTimer();
  connect(_state.timer.get(), &Timer::timeout, this, [this] { (void)_state._flags->refresh(); });
  _state.timer->start(kRefreshInterval);
}

void IosToolsShell::_changed() {
  ++_rebuilds;
  // The selection is cleared only when the flags disallow it; a change that still allows it keeps
  // it.
  if (_state.selected && !_state._flags->allows(*_state.selected)) _state.selected.reset();
}

}  // namespace ostrel::ui
