// The alternative skin's shell: it follows how many routes lie above the
// first one on its navigator and rebuilds when that number changes.
#pragma once

#include <QObject>
#include <QPointer>

#include "ui/foundation/navigator_interfaces.h"

namespace ostrel::ui {

class UiV3ShellState : public QObject {
  Q_OBJECT

 public:
  // `frames` (may be null) tells whether a frame is being built.
  explicit UiV3ShellState(FrameScheduler* frames = nullptr, QObject* parent = nullptr)
      : QObject(parent), _frames(frames) {}

  bool mounted() const { return _mounted; }
  void dispose() { _mounted = false; }

  // The number of routes above the first one changed.
  void _onStackChanged();

 signals:
  void rebuilt();

 private:
  void _rebuild();

  FrameScheduler* _frames;
  bool _mounted = true;
};

// Observes the shell's navigator and tells the shell state of depth changes.
class _StackObserver final : public NavigatorObserver {
 public:
  explicit _StackObserver(UiV3ShellState* shell) : _shell(shell) {}

  int depth() const { return _depth; }

  void didPush() override { _change(1); }
  void didPop() override { _change(-1); }
  void didRemove() override { _change(-1); }
  void didReplace() override {}

 private:
  void _change(int delta);

  int _depth = 0;
  QPointer<UiV3ShellState> _shell;
};

}  // namespace ostrel::ui
