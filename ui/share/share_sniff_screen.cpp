#include "ui/share/share_sniff_screen.h"

#include <QObject>

#include "ui/share/share_target.h"

namespace ostrel::ui {
namespace {

struct PresenterState {
  bool started = false;
  QObject* listener = nullptr;  // context of the subscription to the pending content
  NavigatorPresence* navigator = nullptr;
  FrameScheduler* frames = nullptr;
};

PresenterState& state() {
  static PresenterState presenter;
  return presenter;
}

}  // namespace

void ShareSniffPresenter::start() {
  PresenterState& s = state();
  if (s.started) return;
  s.started = true;
  s.listener = new QObject();
  ShareTarget::_pending().listen(s.listener, [](const auto&) { _onPending(0); });
  _onPending(0);
}

void ShareSniffPresenter::attach(NavigatorPresence* navigator, FrameScheduler* frames) {
  state().navigator = navigator;
  state().frames = frames;
}

void ShareSniffPresenter::_onPending(int attempt) {
  if (!ShareTarget::_pending().value().has_value()) return;
  const PresenterState& s = state();
  if (s.navigator != nullptr && s.navigator->hasCurrentState()) {
    // The alternative skin would present it; that skin is not entered in this
    // build, so the content is taken and dropped.
    (void)ShareTarget::consume();
    return;
  }
  if (attempt >= kMaxAttempts || s.frames == nullptr) return;  // stays pending until the next change
  s.frames->addPostFrameCallback([attempt] { _onPending(attempt + 1); });
  s.frames->scheduleFrame();
}

void ShareSniffPresenter::_reset() {
  PresenterState& s = state();
  delete s.listener;
  s = PresenterState{};
}

}  // namespace ostrel::ui
