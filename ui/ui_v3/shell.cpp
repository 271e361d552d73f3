#include "ui/ui_v3/shell.h"

#include <algorithm>

namespace ostrel::ui {

void UiV3ShellState::_onStackChanged() {
  if (!_mounted) return;
  if (_frames != nullptr && _frames->inBuildPhase()) {
    // Rebuilding in the middle of a build is not allowed: wait for its end.
    QPointer<UiV3ShellState> self(this);
    _frames->addPostFrameCallback([self] {
      if (self && self->_mounted) self->_rebuild();
    });
    return;
  }
  _rebuild();
}

void UiV3ShellState::_rebuild() { emit rebuilt(); }

void _StackObserver::_change(int delta) {
  const int before = std::max(0, _depth - 1);
  _depth += delta;
  const int after = std::max(0, _depth - 1);
  if (before != after && _shell) _shell->_onStackChanged();
}

}  // namespace ostrel::ui
